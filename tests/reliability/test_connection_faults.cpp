// Connection faults end to end: a SQL Server that accepts and never answers, and an embedded
// database that cannot be written (a read-only file, a folder where no file can be made, a
// full disk). Each run fails with one clear red line, writes nothing half, and the password
// shows nowhere, not even in the process's arguments or environment while it waits.

#include "CliSupport.h"
#include "XlsFiles.h"
#include "base/Html.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString KConnectPrefix =
    QStringLiteral("Próba połączenia z bazą danych została zakończona niepowodzeniem. Komunikat: ");
const QString KPassword = QStringLiteral("Zażółć;PWD=gęślą'\"jaźń");

// A loopback port that accepts connections (the kernel completes them) and never answers.
class TSilentListener
{
public:
    TSilentListener()
    {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(FSocket, 8) != 0 ||
            getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        FPort = ntohs(address.sin_port);
    }
    ~TSilentListener() { close(FSocket); }
    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};

QByteArray ReadProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QStringList> Devices(int count, const QString& serialPrefix = QStringLiteral("DS-"))
{
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows.append({QStringLiteral("Właściciel %1").arg(i % 30), QString(), QStringLiteral("2021-05-06"),
                     QStringLiteral("Kocioł"), serialPrefix + QString::number(i), QStringLiteral("Kotły"),
                     QStringLiteral("Producent %1").arg(i % 7), QStringLiteral("Gazowy"),
                     QStringLiteral("Sterownik"), QString()});
    return rows;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

TEST(ConnectionFaults, SilentServerFailsAfterTheLoginTimeOutAndKeepsThePasswordHidden)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString workbook = dir.filePath(QStringLiteral("urządzenia.xls"));
    WriteFile(workbook, BuildTextWorkbook(Devices(3)));
    const QString report = dir.filePath(QStringLiteral("raport.html"));
    TSilentListener listener;

    QByteArray cmdline, environ, shownWhileWaiting;
    bool stillWaiting = false;
    TCliOptions options;
    options.Stdin = (KPassword + QStringLiteral("\n")).toUtf8();
    options.OnStarted = [&](QProcess& process) {
        // While it waits for the server, the process shows its arguments and environment,
        // and its output shows every line before the wait.
        QThread::msleep(1500);
        cmdline = ReadProcFile(process.processId(), "cmdline");
        environ = ReadProcFile(process.processId(), "environ");
        const QByteArray connecting = QStringLiteral("Lączenie z bazą danych...").toUtf8();
        for (int i = 0; i < 50 && !shownWhileWaiting.contains(connecting); ++i) {
            process.waitForReadyRead(100);
            shownWhileWaiting = process.peek(1 << 20);
        }
        stillWaiting = process.state() == QProcess::Running;
    };
    const QStringList arguments = {
        QStringLiteral("--workbook"),       workbook,
        QStringLiteral("--server"),         QStringLiteral("127.0.0.1,%1").arg(listener.Port()),
        QStringLiteral("--user"),           QStringLiteral("operator"),
        QStringLiteral("--password-stdin"), QStringLiteral("--json"),
        QStringLiteral("--html"),           report};
    const TCliResult result = RunCli(arguments, options);

    EXPECT_FALSE(result.TimedOut) << "the run hung";
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_GE(result.ElapsedMs, 10000) << "failed before the login time-out: " << result.Stdout.toStdString();
    EXPECT_LT(result.ElapsedMs, 45000);
    const QStringList red = result.RedTexts();
    ASSERT_EQ(red.size(), 1) << result.Stdout.toStdString();
    EXPECT_TRUE(red.first().startsWith(KConnectPrefix)) << red.first().toStdString();
    EXPECT_FALSE(result.Texts().contains(QStringLiteral("Połączony")));

    ASSERT_FALSE(cmdline.isEmpty()) << "the process had ended before it was looked at";
    EXPECT_TRUE(shownWhileWaiting.contains(QStringLiteral("Lączenie z bazą danych...").toUtf8()))
        << shownWhileWaiting.toStdString();
    EXPECT_TRUE(stillWaiting);
    QFile saved(report);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray reportBytes = saved.readAll();
    for (const QString& secret : {KPassword, QStringLiteral("gęślą")}) {
        for (const QByteArray& form : {secret.toUtf8(), EncodeWindows1250(secret)}) {
            EXPECT_FALSE(result.AllOutput().contains(form));
            EXPECT_FALSE(reportBytes.contains(form));
            EXPECT_FALSE(cmdline.contains(form));
            EXPECT_FALSE(environ.contains(form));
        }
    }
}

// The embedded database cannot take the run's writes. The run must fail with one red line
// and leave the file as it was (whole, and without a row of the run); the next run, with the
// fault gone, imports everything.
TEST(ConnectionFaults, UnwritableDatabaseFailsCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Tests may run as root, whom file modes do not stop: the run then drops to "nobody".
    const bool root = geteuid() == 0;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                      QFileDevice::ExeGroup));
    const QString workbook = dir.filePath(QStringLiteral("urządzenia.xls"));
    WriteFile(workbook, BuildTextWorkbook(Devices(1500)));
    // The user "nobody" may not reach the build tree (a clone in a private folder), so a run
    // that drops to it starts a copy of the command line kept in the open folder.
    const QString program = dir.filePath(QStringLiteral("verlomant-import-cli"));
    ASSERT_TRUE(QFile::copy(CliPath(), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                   QFileDevice::ReadOther | QFileDevice::ExeOther |
                                                   QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    const QString earlier = dir.filePath(QStringLiteral("wcześniej.xls"));
    WriteFile(earlier, BuildTextWorkbook(Devices(2, QStringLiteral("WCZ-"))));

    struct TCase
    {
        const char* Name;
        bool ReadOnly;        // the file (and its folder) cannot be written by the run
        bool NewFile;         // no file yet: the run must make one
        qint64 FileSizeSlack; // > 0: files may grow only this far past the database's size
    };
    const TCase cases[] = {
        {"read-only file", true, false, 0},
        {"new file in a read-only folder", true, true, 0},
        {"full disk", false, false, 64 * 1024},
    };
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = dir.filePath(QString::number(++number));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString db = QDir(folder).filePath(QStringLiteral("crm.sqlite"));
        if (!c.NewFile) {
            ASSERT_EQ(
                RunCli({QStringLiteral("--workbook"), earlier, QStringLiteral("--sqlite"), db}).ExitCode, 0);
        }
        const QMap<QString, qint64> before = TableCounts(db);
        const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOwner |
                                                  QFileDevice::ExeGroup | QFileDevice::ExeOther;
        if (c.ReadOnly) {
            ASSERT_TRUE(QFile::setPermissions(folder, readable));
            if (!c.NewFile) {
                ASSERT_TRUE(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                          QFileDevice::ReadOther));
            }
        }
        const rlim_t limit = rlim_t(QFileInfo(db).size() + c.FileSizeSlack);
        TCliOptions options;
        options.Program = program;
        options.ChildSetup = [&c, root, limit] {
            if (c.FileSizeSlack > 0) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit size{limit, limit};
                setrlimit(RLIMIT_FSIZE, &size);
            }
            if (c.ReadOnly && root && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(99);
        };
        const TCliResult result = RunCli({QStringLiteral("--workbook"), workbook, QStringLiteral("--sqlite"),
                                          db, QStringLiteral("--json")},
                                         options);
        EXPECT_FALSE(result.Crashed);
        EXPECT_EQ(result.ExitCode, 1) << result.Stderr.toStdString();
        const QStringList red = result.RedTexts();
        ASSERT_EQ(red.size(), 1) << result.Stdout.toStdString();
        EXPECT_NE(red.first(), QStringLiteral("Wystąpił nieznany błąd!"));
        EXPECT_EQ(QString::fromUtf8(result.Stderr), red.first() + QLatin1Char('\n'));
        std::printf("[ %-32s ] %s\n", c.Name, red.first().toStdString().c_str());

        ASSERT_TRUE(QFile::setPermissions(folder, readable | QFileDevice::WriteOwner));
        if (c.NewFile) {
            EXPECT_FALSE(QFileInfo::exists(db));
            continue;
        }
        ASSERT_TRUE(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_EQ(IntegrityCheck(db), QStringLiteral("ok"));
        EXPECT_EQ(FormatCounts(TableCounts(db)), FormatCounts(before));
        const TCliResult next = RunCli({QStringLiteral("--workbook"), workbook, QStringLiteral("--sqlite"),
                                        db, QStringLiteral("--json")});
        EXPECT_EQ(next.ExitCode, 0) << next.Stderr.toStdString();
        EXPECT_EQ(next.Summary.value(QStringLiteral("imported")).toInt(), 1500);
    }
}
