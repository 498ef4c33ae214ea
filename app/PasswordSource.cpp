/*
 * Supplies the default password in two ways, both from the event loop after Request has returned.
 * The keychain source sets a read job against a timer, and shared state lets just the first result
 * through; the fixed source posts its stored text with a zero timer.
 */
#include "app/PasswordSource.h"

#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

const QString TKeychainPasswordSource::KeychainService = QStringLiteral("verlomant-import");
const QString TKeychainPasswordSource::KeychainKey = QStringLiteral("default-password");

TKeychainPasswordSource::TKeychainPasswordSource(int timeoutMs) : FTimeoutMs(timeoutMs) {}

void TKeychainPasswordSource::Request(QObject* context, std::function<void(const QString&)> answer)
{
    // The first of the job's answer and the time-out answers; the other is ignored. A job
    // that never finishes is left to the end of the program.
    struct TState
    {
        std::function<void(const QString&)> Answer;
        bool Answered = false;
    };
    auto state = std::make_shared<TState>();
    state->Answer = std::move(answer);
    // Each callback holds a copy of the pointer, so the state outlives Request and even the source
    // object.
    const auto reply = [state](const QString& password) {
        if (state->Answered)
            return;
        state->Answered = true;
        state->Answer(password);
    };

    auto* job = new QKeychain::ReadPasswordJob(KeychainService);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(KeychainKey);
    // With context as the receiver, neither callback runs once that object is destroyed.
    QObject::connect(job, &QKeychain::Job::finished, context, [reply](QKeychain::Job* finished) {
        const auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        // Any keychain error, a missing entry included, becomes an empty text.
        reply(read->error() == QKeychain::NoError ? read->textData() : QString());
    });
    QTimer::singleShot(FTimeoutMs, context, [reply]() { reply(QString()); });
    job->start();
}

TFixedPasswordSource::TFixedPasswordSource(QString password) : FPassword(std::move(password)) {}

void TFixedPasswordSource::Request(QObject* context, std::function<void(const QString&)> answer)
{
    QTimer::singleShot(0, context,
                       [password = FPassword, answer = std::move(answer)]() { answer(password); });
}
