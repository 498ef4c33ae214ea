#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Where the window's default database password comes from. Request answers once, on the
// window's thread, with the password or an empty text; it never blocks.
class TPasswordSource
{
public:
    virtual ~TPasswordSource() = default;
    virtual void Request(QObject* context, std::function<void(const QString&)> answer) = 0;
};

// The system keychain (Secret Service or KWallet through QtKeychain): the entry of service
// KeychainService with key KeychainKey. No plain-file fallback. Without an answer within
// the time-out the default stays empty.
class TKeychainPasswordSource : public TPasswordSource
{
public:
    static const QString KeychainService; // "verlomant-import"
    static const QString KeychainKey;     // "default-password"

    explicit TKeychainPasswordSource(int timeoutMs = 3000);
    void Request(QObject* context, std::function<void(const QString&)> answer) override;

private:
    int FTimeoutMs;
};

// A fixed password, answered at once from the event loop; for tests and for no keychain.
class TFixedPasswordSource : public TPasswordSource
{
public:
    explicit TFixedPasswordSource(QString password);
    void Request(QObject* context, std::function<void(const QString&)> answer) override;

private:
    QString FPassword;
};
