// Connecting to SQL Server through FreeTDS fails cleanly: a refused port at once, a server
// that accepts and never answers after the login time-out. Only loopback listeners that the
// test starts are used.
#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "support/DbTestSupport.h"
#include "support/RecordingHost.h"
#include "worker/ImportRun.h"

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

// Exercises connection attempts that must fail, the login data that really leaves the client, and
// the messages a run posts while connecting and refreshing links. The network tests point a
// connection at a listener on the loopback address, let Connect throw, and then look at the error,
// the elapsed time or the recorded login. They are skipped unless Qt offers its ODBC driver and
// the system's driver list has a FreeTDS section. The recorder answers from its own thread, so its
// result may be read only after the connection attempt has ended. The last test needs no network
// and runs the same stages on SQLite.
bool FreeTdsAvailable()
{
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")) && ini.open(QIODevice::ReadOnly) &&
           ini.readAll().contains("[FreeTDS]");
}

// The port follows the address after a comma, the SQL Server notation. Tests that need other
// credentials overwrite them after this call and before Connect.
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
    // Borrowing the number from a listener that was just open gives a port that nothing else is
    // likely to hold; closing the listener then makes the system refuse the connection.
    const int port = listener.Port();
    listener.Close(); // nothing listens there now
    TDbConnection connection;
    PointAtLoopback(connection, port);
    // The steady clock is not moved by changes to the system time, so the measured span can be
    // relied on.
    const auto start = std::chrono::steady_clock::now();
    try {
        connection.Connect();
        FAIL() << "connected to a closed port";
    } catch (const TImportError& error) {
        EXPECT_FALSE(error.Message().isEmpty());
        EXPECT_FALSE(error.Message().contains(u'<')) << "the client's message is escaped";
    }
    // Ten seconds leaves room for a slow machine and still tells a refusal from an attempt that
    // hangs.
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
    // The bound is wide because the test asks only that the wait ends, not how long the time-out
    // is.
    EXPECT_LT(elapsed, std::chrono::seconds(60)) << "the login time-out did not end the attempt";
    EXPECT_FALSE(connection.Connected());
}

// A loopback TDS listener that answers the pre-login, records the login packet that the
// client sends, and then hangs up.
class TLoginRecorder
{
public:
    // Text fields of the login as the client sent them, with the password already unscrambled so
    // that it can be compared with the one that was set.
    struct TLogin
    {
        QString HostName, UserName, Password, AppName, ServerName, Language, Database;
    };

    // Answers the login with a server error carrying `refusal` when it is not empty.
    explicit TLoginRecorder(QString refusal = QString()) : FRefusal(std::move(refusal))
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the address leaves the port at 0, which makes bind choose a free one, so
        // parallel test runs do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Listening starts before the constructor returns. A client may therefore connect at once,
        // even if the thread has not reached accept yet; the connection waits in the backlog.
        EXPECT_EQ(::listen(FSocket, 4), 0);
        // Asks for the port that bind chose, which comes back in network byte order.
        socklen_t length = sizeof address;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        // Started last, because Serve uses FSocket and FRefusal from the other thread. The thread
        // keeps the this pointer, so the object must stay where it is; its std::thread member
        // already rules out copying.
        FThread = std::thread([this] { Serve(); });
    }
    // Shutting the socket down wakes a thread that still waits in accept because no client came.
    // The join must follow, since destroying a joinable std::thread ends the program. A thread
    // that is reading from a client instead returns once that client closes its side.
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
        // TCP may deliver a packet in pieces, so recv is repeated until the full size has arrived.
        // A closed connection (0) or an error (-1) gives false; a size of 0 succeeds at once, as
        // for a packet with an empty payload.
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
        // The length is sent high byte first and includes the 8 header bytes: 0x01 0x2C means 300,
        // so 292 bytes of payload follow. The quint8 casts keep bytes from 0x80 up from turning
        // negative.
        const int length = (quint8(header[2]) << 8) | quint8(header[3]);
        // A smaller length would make the payload size below negative.
        if (length < 8)
            return false;
        payload.resize(length - 8);
        return ReadAll(socket, payload.data(), size_t(payload.size()));
    }

    // Reads one string through its offset and length pair at position `at`. Both numbers are sent
    // low byte first; the offset counts bytes from the start of the payload, the length counts
    // UTF-16 units. For example 5E 00 02 00 means two characters in bytes 94 to 97. The caller
    // must make sure that the four bytes of the pair exist.
    static QString Field(const QByteArray& login, int at, bool password = false)
    {
        const int offset = quint8(login[at]) | (quint8(login[at + 1]) << 8);
        const int chars = quint8(login[at + 2]) | (quint8(login[at + 3]) << 8);
        QByteArray bytes = login.mid(offset, chars * 2);
        // TDS hides a password by swapping the two halves of each byte and then applying XOR 0xA5,
        // so this undoes the XOR first and swaps afterwards. The letter s, 0x73, is sent as 0x92:
        // 0x92 ^ 0xA5 is 0x37, and swapping gives 0x73 again. The cast to quint8 drops the bits
        // that the left shift pushes out.
        if (password) {
            for (char& b : bytes) {
                const quint8 x = quint8(b) ^ 0xA5;
                b = char(quint8((x << 4) | (x >> 4)));
            }
        }
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }

    // Runs on the recorder's thread and serves a single client: pre-login, answer, login, optional
    // refusal, hang-up. If a step fails or a packet has another type, the client is closed and
    // Login stays empty. A second client would get no answer, so each connection attempt needs a
    // recorder of its own.
    void Serve()
    {
        const int client = ::accept(FSocket, nullptr, nullptr);
        // Reached when the destructor shuts the listener down before a client has connected.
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
            // Field does not check its position, and the pairs read below reach up to byte 71, so
            // a shorter payload must be turned away first.
            if (ReadPacket(client, type, payload) && type == 0x10 && payload.size() >= 94) {
                TLogin login;
                login.HostName = Field(payload, 36);
                login.UserName = Field(payload, 40);
                login.Password = Field(payload, 44, true);
                login.AppName = Field(payload, 48);
                login.ServerName = Field(payload, 52);
                login.Language = Field(payload, 64);
                login.Database = Field(payload, 68);
                // Set in one go after all fields are decoded, and before the refusal or the
                // hang-up that ends the client's attempt. That order, not a lock, lets the test
                // thread read it once Connect has thrown.
                Login = login;
                // Without a refusal text the client only sees the connection close, which is
                // enough to make Connect fail.
                if (!FRefusal.isEmpty())
                    SendError(client, FRefusal);
            }
        }
        ::close(client);
    }

    // An ERROR token (login failed, class 14) and a DONE token with its error bit.
    static void SendError(int client, const QString& message)
    {
        // Numbers inside the tokens go low byte first, so 300 becomes 2C 01. The packet header
        // further down uses the opposite order.
        auto le16 = [](QByteArray& out, int v) {
            out.append(char(v & 0xFF));
            out.append(char((v >> 8) & 0xFF));
        };
        // QString's size counts UTF-16 units, hence two bytes for each.
        auto ucs2 = [](QByteArray& out, const QString& text) {
            out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        };
        // Built separately because its length in bytes has to stand in front of it in the body.
        QByteArray error;
        // The explicit size is needed: the literal contains zero bytes, and an append without it
        // would stop at the first one.
        error.append("\x18\x48\x00\x00", 4); // number 18456
        error.append(char(1));               // state
        error.append(char(14));              // class
        // This length counts characters, not bytes, and takes two bytes; the server name below has
        // a length of one byte.
        le16(error, int(message.size()));
        ucs2(error, message);
        const QString server = QStringLiteral("LOOPBACK");
        error.append(char(server.size()));
        ucs2(error, server);
        error.append(char(0));               // no procedure
        error.append("\x01\x00\x00\x00", 4); // line 1
        QByteArray body;
        body.append(char(0xAA));
        le16(body, int(error.size()));
        body.append(error);
        body.append(char(0xFD));
        body.append("\x02\x00\x00\x00", 4); // DONE_ERROR, no command
        body.append(QByteArray(8, '\0'));   // row count
        QByteArray packet;
        packet.append(char(0x04));
        packet.append(char(0x01));
        // Includes the 8 header bytes, the same rule that ReadPacket applies when it subtracts
        // them, and is written high byte first.
        const int length = int(body.size()) + 8;
        packet.append(char((length >> 8) & 0xFF));
        packet.append(char(length & 0xFF));
        packet.append("\x00\x00\x01\x00", 4);
        packet.append(body);
        ::send(client, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
    }

    // Set before the thread starts and only read afterwards, so it needs no lock.
    QString FRefusal;
    int FSocket = -1;
    int FPort = 0;
    std::thread FThread;
};

// Connect is bound to throw here because the recorder never accepts a login. What counts is that
// the values decoded from the packet equal the ones that were set, after passing through the
// connection string and the real driver.
TEST(ConnectionFailure, HostileValuesReachTheLoginIntact)
{
    if (!FreeTdsAvailable())
        GTEST_SKIP() << "the FreeTDS ODBC driver is not registered";
    struct TCase
    {
        QString User, Password, Database;
    };
    // The values hold the characters that structure a connection string, along with quotes, a
    // space and Polish letters. Left unbraced, the first password would end at "s" and the rest
    // would be read as a keyword.
    const TCase cases[] = {
        {QStringLiteral("sa"), QStringLiteral("s;DATABASE=evil"), QStringLiteral("verlomantdmo")},
        {QStringLiteral("x;UID=admin"), QStringLiteral("p=q;PWD={w"), QStringLiteral("crm;TDS_Version=4.2")},
        {QStringLiteral("o'brien \"x\""), QStringLiteral("zażółć ;{"), QStringLiteral("baza=1")},
    };
    for (const TCase& c : cases) {
        // A recorder serves one client, so each case gets a new one. Being declared before the
        // connection, it is destroyed after it, when the client side is already gone.
        TLoginRecorder recorder;
        TDbConnection connection;
        PointAtLoopback(connection, recorder.Port());
        connection.SetUsername(c.User);
        connection.SetPassword(c.Password);
        connection.SetDatabase(c.Database);
        EXPECT_THROW(connection.Connect(), TImportError);
        // Stops the test here, since the lines below dereference the optional.
        ASSERT_TRUE(recorder.Login.has_value()) << "no login reached the listener";
        EXPECT_EQ(recorder.Login->UserName, c.User);
        EXPECT_EQ(recorder.Login->Password, c.Password);
        EXPECT_EQ(recorder.Login->Database, c.Database);
        // The port set by PointAtLoopback must not stay attached to the server name.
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
    // A ready-made string bypasses the braces that the settings would get. The driver meets
    // DATABASE twice, first crm and then evil, and the recorded login shows that the later one
    // wins.
    connection.SetOdbcConnectionString(
        QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;DATABASE=crm;UID=sa;"
                       "PWD=s;DATABASE=evil;TDS_Version=7.4;")
            .arg(recorder.Port()),
        TSqlDialect::SqlServer);
    EXPECT_THROW(connection.Connect(), TImportError);
    ASSERT_TRUE(recorder.Login.has_value());
    EXPECT_EQ(recorder.Login->Database, QStringLiteral("evil"));
}

TEST(ConnectionFailure, ConnectDatabaseReportsTheServersMessageEscapedOnce)
{
    if (!FreeTdsAvailable())
        GTEST_SKIP() << "the FreeTDS ODBC driver is not registered";
    // The refusal holds <, >, & and quotes, so each kind of escaping is seen. Escaping twice would
    // turn &lt; into &amp;lt; and the search below would fail.
    TLoginRecorder server(QStringLiteral("Logowanie <b>sa</b> & \"test\" odrzucone"));
    TRecordingHost host;
    TImportRun run(host);
    PointAtLoopback(run.Connection(), server.Port());
    try {
        run.ConnectDatabase();
        FAIL() << "connected";
    } catch (const TImportError& error) {
        const QString prefix =
            QStringLiteral("Próba połączenia z bazą danych została zakończona niepowodzeniem. Komunikat: ");
        EXPECT_TRUE(error.Message().startsWith(prefix)) << error.Message().toStdString();
        // Looks for the text anywhere in the message, as the driver may put its own words around
        // the server's.
        EXPECT_TRUE(
            error.Message().contains(QStringLiteral("Logowanie &lt;b&gt;sa&lt;/b&gt; &amp; &quot;test&quot; "
                                                    "odrzucone")))
            << error.Message().toStdString();
    }
    ASSERT_EQ(host.Lines.size(), 1u); // nothing but the first line is posted here
    EXPECT_EQ(host.Lines[0].Text, QStringLiteral("Lączenie z bazą danych..."));
    EXPECT_EQ(host.Lines[0].Color, clBlack);
    EXPECT_FALSE(run.Connection().Connected());
}

TEST(DatabaseStage, ConnectDatabaseAndRefreshLinksOnTheEmbeddedEngine)
{
    TTempSqliteDatabase db;
    TRecordingHost host;
    TImportRun run(host);
    // Only the server is set; the embedded engine needs no login here.
    run.Connection().SetServer(db.Server());
    run.ConnectDatabase();
    run.RefreshLinks();
    // Each stage posts a black line when it starts and a green one when it succeeds.
    const std::vector<std::pair<QString, TMessageColor>> expected = {
        {QStringLiteral("Lączenie z bazą danych..."), clBlack},
        {QStringLiteral("Połączony"), clGreen},
        {QStringLiteral("Uaktulnienie powiązań..."), clBlack},
        {QStringLiteral("OK"), clGreen},
    };
    // Guards the loop below, which indexes both lists with the same counter.
    ASSERT_EQ(host.Lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.Lines[i].Text, expected[i].first);
        EXPECT_EQ(host.Lines[i].Color, expected[i].second);
    }
    // Each alternative ties an id to one kind and its function text, so the count reaches 3 only
    // if the calls were made in the order Podmiot, Folder, SerwisUrzadzenie.
    EXPECT_EQ(QueryInt(run.Connection(),
                       QStringLiteral(
                           "SELECT count(*) FROM pz_updatelinks_calls WHERE (id = 1 AND obiekt = 'Podmiot' "
                           "AND funkcja = 'pz_rd_podmiot(:id)') OR (id = 2 AND obiekt = 'Folder' AND "
                           "funkcja = 'pz_rd_plik(:id)') OR (id = 3 AND obiekt = 'SerwisUrzadzenie' AND "
                           "funkcja = 'pz_rd_serwisurzadzenie(:id)')")),
              3);

    // A failing call passes its error on as it is: no prefix, no "OK", the later calls left out.
    ExecSql(run.Connection(),
            QStringLiteral("CREATE TRIGGER t_fail BEFORE INSERT ON pz_updatelinks_calls WHEN "
                           "NEW.obiekt = 'Folder' BEGIN SELECT RAISE(ABORT, 'błąd <odświeżania>'); "
                           "END"));
    // Drops the four lines of the first pass so that the count below covers the failing refresh
    // alone.
    host.Lines.clear();
    try {
        run.RefreshLinks();
        FAIL() << "the trigger did not fire";
    } catch (const TImportError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("błąd &lt;odświeżania&gt;"));
    }
    ASSERT_EQ(host.Lines.size(), 1u);
    // Three rows come from the first refresh and one from the second: Podmiot was stored, Folder
    // was aborted and SerwisUrzadzenie was not tried. The row stored before the failure stays.
    EXPECT_EQ(QueryInt(run.Connection(), QStringLiteral("SELECT count(*) FROM pz_updatelinks_calls")), 4);
}

} // namespace
