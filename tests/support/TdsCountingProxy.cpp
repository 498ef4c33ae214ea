/*
 * Relays TCP connections between clients and a TDS server and counts the requests that pass. The
 * constructor opens a listening socket on loopback and starts one thread, which runs Serve until
 * the destructor sets a stop flag and wakes it through a pipe. Serve polls the sockets, copies the
 * bytes both ways unchanged and cuts the client's bytes into packets; the first packet of a
 * message decides what is counted. The callers' threads share the counts with Serve, so a mutex
 * guards them.
 */
#include "support/TdsCountingProxy.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The procedures that a remote procedure call may name by number (TDS 7.2 and later).
QString ProcedureName(unsigned id)
{
    // The index is the procedure's number, so the order must stay: number 10 gives sp_executesql.
    // Numbers from 16 up have no entry and give texts such as "procedure 16".
    static const char* const names[] = {"",
                                        "sp_cursor",
                                        "sp_cursoropen",
                                        "sp_cursorprepare",
                                        "sp_cursorexecute",
                                        "sp_cursorprepexec",
                                        "sp_cursorunprepare",
                                        "sp_cursorfetch",
                                        "sp_cursoroption",
                                        "sp_cursorclose",
                                        "sp_executesql",
                                        "sp_prepare",
                                        "sp_execute",
                                        "sp_prepexec",
                                        "sp_prepexecrpc",
                                        "sp_unprepare"};
    return id < std::size(names) ? QString::fromLatin1(names[id]) : QStringLiteral("procedure %1").arg(id);
}

// One proxied connection: the client's bytes are parsed into TDS packets as they pass.
struct TLink
{
    int Client = -1;
    int Server = -1;
    std::vector<unsigned char> Pending; // client bytes not yet a whole packet
    bool InMessage = false;             // a message's first packet has been seen, not its last
};

// Does a single read and then writes until all of it is sent, since write may take only a part.
// The bytes join seen only after they have all gone out. False means the end of the stream or an
// error, and ends the link.
bool Forward(int from, int to, std::vector<unsigned char>* seen)
{
    unsigned char buffer[65536];
    const ssize_t n = ::read(from, buffer, sizeof(buffer));
    if (n <= 0)
        return false;
    for (ssize_t done = 0; done < n;) {
        const ssize_t sent = ::write(to, buffer + done, size_t(n - done));
        if (sent <= 0)
            return false;
        done += sent;
    }
    if (seen)
        seen->insert(seen->end(), buffer, buffer + n);
    return true;
}

} // namespace

int TTdsCountingProxy::TCounts::Requests() const
{
    int rpcs = 0;
    for (const auto& [name, count] : Rpcs)
        rpcs += count;
    return Batches + TransactionRequests + rpcs;
}

int TTdsCountingProxy::TCounts::Rpc(const QString& name) const
{
    // Looks the name up with find, because operator[] would add an entry and does not work on a
    // const map.
    const auto found = Rpcs.find(name);
    return found == Rpcs.end() ? 0 : found->second;
}

// The host must be a numeric IPv4 address, because Serve hands it to inet_pton, which looks up no
// names.
TTdsCountingProxy::TTdsCountingProxy(const QString& host, int port) : FHost(host), FUpstreamPort(port)
{
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still zero here, so bind picks a free one and getsockname tells which.
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(FListener, 8) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(FWake) != 0)
        throw std::runtime_error("cannot set up the counting proxy");
    FPort = ntohs(address.sin_port);
    // Started last, because Serve uses the listener and the pipe at once.
    FThread = std::thread([this] { Serve(); });
}

TTdsCountingProxy::~TTdsCountingProxy()
{
    // The flag goes up before the byte is written, so that the woken loop finds it set. The
    // descriptors are closed only after the join, when the thread no longer polls them.
    FStop = true;
    (void)!::write(FWake[1], "x", 1);
    FThread.join();
    ::close(FListener);
    ::close(FWake[0]);
    ::close(FWake[1]);
}

TTdsCountingProxy::TCounts TTdsCountingProxy::Counts() const
{
    std::lock_guard lock(FMutex);
    return FCounts;
}

void TTdsCountingProxy::Reset()
{
    std::lock_guard lock(FMutex);
    // Serve's parsing state stays as it is: a message whose first packet came before the reset is
    // not counted after it.
    FCounts = TCounts();
}

void TTdsCountingProxy::Serve()
{
    std::vector<TLink> links;
    while (!FStop) {
        std::vector<pollfd> fds = {{FWake[0], POLLIN, 0}, {FListener, POLLIN, 0}};
        for (const TLink& link : links) {
            fds.push_back({link.Client, POLLIN, 0});
            fds.push_back({link.Server, POLLIN, 0});
        }
        // After a timeout or a failed poll there is nothing to handle, so the loop only checks
        // FStop again.
        if (::poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(FUpstreamPort));
            ::inet_pton(AF_INET, FHost.toLatin1().constData(), &address.sin_addr);
            // A client is kept only together with a server connection of its own; otherwise it is
            // closed and sees its connection drop.
            if (client >= 0 && server >= 0 &&
                ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                links.push_back({client, server, {}, false});
            } else {
                if (client >= 0)
                    ::close(client);
                if (server >= 0)
                    ::close(server);
            }
        }
        std::vector<TLink> open;
        for (size_t i = 0; i < links.size(); ++i) {
            TLink& link = links[i];
            const pollfd& client = fds[2 + 2 * i];
            const pollfd& server = fds[3 + 2 * i];
            bool alive = true;
            if (client.revents & (POLLIN | POLLHUP | POLLERR))
                alive = Forward(link.Client, link.Server, &link.Pending);
            if (alive && (server.revents & (POLLIN | POLLHUP | POLLERR)))
                alive = Forward(link.Server, link.Client, nullptr);
            // Whole packets: type, status (bit 0: last of its message), big-endian length.
            while (link.Pending.size() >= 8) {
                // The length includes the 8 header bytes: 0x01 0x2C means 300, of which 292 are
                // the body. A packet still incomplete waits in Pending for the next read.
                const size_t length = size_t(link.Pending[2]) << 8 | link.Pending[3];
                if (length < 8 || link.Pending.size() < length)
                    break;
                const unsigned char type = link.Pending[0];
                // A message of three packets is counted at the first; the other two find InMessage
                // set.
                if (!link.InMessage) {
                    std::lock_guard lock(FMutex);
                    if (type == 0x01) {
                        ++FCounts.Batches;
                    } else if (type == 0x0E) {
                        ++FCounts.TransactionRequests;
                    } else if (type == 0x03 && length >= 8 + 6) {
                        // The headers first (their total length leads), then the procedure:
                        // 0xFFFF and its number, or its name's length and the name.
                        const unsigned char* body = link.Pending.data() + 8;
                        // Little-endian, unlike the packet's length, and including its own four
                        // bytes: a value of 22 puts the procedure at body + 22.
                        const size_t headers = size_t(body[0]) | size_t(body[1]) << 8 |
                                               size_t(body[2]) << 16 | size_t(body[3]) << 24;
                        // Stays "?" when the procedure does not fit in this packet, as the
                        // message's later packets are not searched.
                        QString name = QStringLiteral("?");
                        if (8 + headers + 4 <= length) {
                            const unsigned char* p = body + headers;
                            const unsigned nameLength = unsigned(p[0]) | unsigned(p[1]) << 8;
                            // Otherwise the value counts UTF-16 units, two bytes each: 11 for
                            // "sp_prepexec", so 22 bytes follow.
                            if (nameLength == 0xFFFF)
                                name = ProcedureName(unsigned(p[2]) | unsigned(p[3]) << 8);
                            else if (8 + headers + 2 + 2 * nameLength <= length)
                                name =
                                    QString::fromUtf16(reinterpret_cast<const char16_t*>(p + 2), nameLength);
                        }
                        ++FCounts.Rpcs[name];
                    }
                }
                link.InMessage = !(link.Pending[1] & 0x01);
                link.Pending.erase(link.Pending.begin(), link.Pending.begin() + std::ptrdiff_t(length));
            }
            if (alive) {
                open.push_back(std::move(link));
            } else {
                ::close(link.Client);
                ::close(link.Server);
            }
        }
        links = std::move(open);
    }
    for (const TLink& link : links) {
        ::close(link.Client);
        ::close(link.Server);
    }
}
