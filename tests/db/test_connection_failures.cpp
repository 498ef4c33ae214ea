// Connecting to SQL Server through FreeTDS fails cleanly: a refused port at once, a server
// that accepts and never answers after the login time-out. Only loopback listeners that the
// test starts are used.
#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "support/DbTestSupport.h"

#include <QFile>
#include <QSqlDatabase>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

bool FreeTdsAvailable()
{
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")) && ini.open(QIODevice::ReadOnly) &&
           ini.readAll().contains("[FreeTDS]");
}

void PointAtLoopback(TDbConnection& connection, int port)
{
    connection.SetServer(QStringLiteral("127.0.0.1,%1").arg(port));
    connection.SetUsername(QStringLiteral("sa"));
    connection.SetPassword(QStringLiteral("secret"));
    connection.SetDatabase(QStringLiteral("verlomantdmo"));
}

TEST(ConnectionFailure, RefusedPortFailsAtOnceWithTheClientsMessage)
{
    if (!FreeTdsAvailable())
        GTEST_SKIP() << "the FreeTDS ODBC driver is not registered";
    TLoopbackListener listener;
    const int port = listener.Port();
    listener.Close(); // nothing listens there now
    TDbConnection connection;
    PointAtLoopback(connection, port);
    const auto start = std::chrono::steady_clock::now();
    try {
        connection.Connect();
        FAIL() << "connected to a closed port";
    } catch (const TImportError& error) {
        EXPECT_FALSE(error.Message().isEmpty());
        EXPECT_FALSE(error.Message().contains(u'<')) << "the client's message is escaped";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(connection.Connected());
}

TEST(ConnectionFailure, SilentServerFailsAfterTheLoginTimeOut)
{
    if (!FreeTdsAvailable())
        GTEST_SKIP() << "the FreeTDS ODBC driver is not registered";
    TLoopbackListener listener; // accepts, never answers
    TDbConnection connection;
    PointAtLoopback(connection, listener.Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(connection.Connect(), TImportError);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(60)) << "the login time-out did not end the attempt";
    EXPECT_FALSE(connection.Connected());
}

// A loopback TDS listener that answers the pre-login, records the login packet that the
// client sends, and then hangs up.
class TLoginRecorder
{
public:
    struct TLogin
    {
        QString HostName, UserName, Password, AppName, ServerName, Language, Database;
    };

    TLoginRecorder()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(FSocket, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TLoginRecorder()
    {
        ::shutdown(FSocket, SHUT_RDWR);
        ::close(FSocket);
        FThread.join();
    }

    int Port() const { return FPort; }
    // The login, once the client has sent it (call after the connection attempt has ended).
    std::optional<TLogin> Login;

private:
    static bool ReadAll(int socket, char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::recv(socket, data, size, 0);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    // One TDS packet: its type and payload.
    static bool ReadPacket(int socket, int& type, QByteArray& payload)
    {
        char header[8];
        if (!ReadAll(socket, header, 8))
            return false;
        type = quint8(header[0]);
        const int length = (quint8(header[2]) << 8) | quint8(header[3]);
        if (length < 8)
            return false;
        payload.resize(length - 8);
        return ReadAll(socket, payload.data(), size_t(payload.size()));
    }

    static QString Field(const QByteArray& login, int at, bool password = false)
    {
        const int offset = quint8(login[at]) | (quint8(login[at + 1]) << 8);
        const int chars = quint8(login[at + 2]) | (quint8(login[at + 3]) << 8);
        QByteArray bytes = login.mid(offset, chars * 2);
        if (password) {
            for (char& b : bytes) {
                const quint8 x = quint8(b) ^ 0xA5;
                b = char(quint8((x << 4) | (x >> 4)));
            }
        }
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }

    void Serve()
    {
        const int client = ::accept(FSocket, nullptr, nullptr);
        if (client < 0)
            return;
        int type = 0;
        QByteArray payload;
        if (ReadPacket(client, type, payload) && type == 0x12) {
            // Pre-login answer: version 15.0, no encryption.
            const char reply[] = {0x04, 0x01, 0x00,       0x1A,       0x00, 0x00, 0x01, 0x00, // header
                                  0x00, 0x00, 0x0B,       0x00,       0x06, 0x01, 0x00, 0x11,
                                  0x00, 0x01, char(0xFF), // options
                                  0x0F, 0x00, 0x07,       char(0xD0), 0x00, 0x00, 0x02};
            ::send(client, reply, sizeof reply, MSG_NOSIGNAL);
            if (ReadPacket(client, type, payload) && type == 0x10 && payload.size() >= 94) {
                TLogin login;
                login.HostName = Field(payload, 36);
                login.UserName = Field(payload, 40);
                login.Password = Field(payload, 44, true);
                login.AppName = Field(payload, 48);
                login.ServerName = Field(payload, 52);
                login.Language = Field(payload, 64);
                login.Database = Field(payload, 68);
                Login = login;
            }
        }
        ::close(client);
    }

    int FSocket = -1;
    int FPort = 0;
    std::thread FThread;
};

TEST(ConnectionFailure, HostileValuesReachTheLoginIntact)
{
    if (!FreeTdsAvailable())
        GTEST_SKIP() << "the FreeTDS ODBC driver is not registered";
    struct TCase
    {
        QString User, Password, Database;
    };
    const TCase cases[] = {
        {QStringLiteral("sa"), QStringLiteral("s;DATABASE=evil"), QStringLiteral("verlomantdmo")},
        {QStringLiteral("x;UID=admin"), QStringLiteral("p=q;PWD={w"), QStringLiteral("crm;TDS_Version=4.2")},
        {QStringLiteral("o'brien \"x\""), QStringLiteral("zażółć ;{"), QStringLiteral("baza=1")},
    };
    for (const TCase& c : cases) {
        TLoginRecorder recorder;
        TDbConnection connection;
        PointAtLoopback(connection, recorder.Port());
        connection.SetUsername(c.User);
        connection.SetPassword(c.Password);
        connection.SetDatabase(c.Database);
        EXPECT_THROW(connection.Connect(), TImportError);
        ASSERT_TRUE(recorder.Login.has_value()) << "no login reached the listener";
        EXPECT_EQ(recorder.Login->UserName, c.User);
        EXPECT_EQ(recorder.Login->Password, c.Password);
        EXPECT_EQ(recorder.Login->Database, c.Database);
        EXPECT_EQ(recorder.Login->ServerName, QStringLiteral("127.0.0.1"));
    }

    // Windows authentication sends neither the user name nor the password (without a Kerberos
    // ticket FreeTDS gives up before it sends a login at all).
    {
        TLoginRecorder windows;
        TDbConnection trusted;
        PointAtLoopback(trusted, windows.Port());
        trusted.SetAuthentication(TAuthentication::auWindows);
        trusted.SetUsername(QStringLiteral("sa"));
        trusted.SetPassword(QStringLiteral("secret"));
        EXPECT_THROW(trusted.Connect(), TImportError);
        if (windows.Login) {
            EXPECT_EQ(windows.Login->UserName, QString());
            EXPECT_EQ(windows.Login->Password, QString());
        }
    }

    // The listener does see the fault that braces prevent: an unbraced password that adds a
    // keyword switches the database.
    TLoginRecorder recorder;
    TDbConnection connection;
    connection.SetOdbcConnectionString(
        QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;DATABASE=crm;UID=sa;"
                       "PWD=s;DATABASE=evil;TDS_Version=7.4;")
            .arg(recorder.Port()),
        TSqlDialect::SqlServer);
    EXPECT_THROW(connection.Connect(), TImportError);
    ASSERT_TRUE(recorder.Login.has_value());
    EXPECT_EQ(recorder.Login->Database, QStringLiteral("evil"));
}

} // namespace
