#pragma once

#include <QString>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

// A TCP proxy on 127.0.0.1 in front of a TDS server that counts the requests the clients send:
// SQL batches, remote procedure calls by procedure, and transaction-manager requests. Each
// TDS message counts once, however many packets it takes. For tests of what a statement
// costs on the wire.
class TTdsCountingProxy
{
public:
    struct TCounts
    {
        int Batches = 0;             // SQL batch messages
        int TransactionRequests = 0; // transaction-manager messages
        std::map<QString, int> Rpcs; // remote procedure calls by name ("sp_prepexec", ...)

        int Requests() const;
        int Rpc(const QString& name) const;
    };

    // Forwards every accepted connection to host:port.
    TTdsCountingProxy(const QString& host, int port);
    ~TTdsCountingProxy();
    TTdsCountingProxy(const TTdsCountingProxy&) = delete;
    TTdsCountingProxy& operator=(const TTdsCountingProxy&) = delete;

    int Port() const { return FPort; }
    TCounts Counts() const;
    void Reset();

private:
    void Serve();

    QString FHost;
    int FUpstreamPort;
    int FListener = -1;
    int FPort = 0;
    int FWake[2] = {-1, -1};
    std::atomic<bool> FStop{false};
    mutable std::mutex FMutex;
    TCounts FCounts;
    std::thread FThread;
};
