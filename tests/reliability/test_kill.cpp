// The kill test: a command-line import into a SQLite file is killed with SIGKILL at random
// moments (while the workbook loads, while a new file gets its tables, during the import, at
// the commit, during the link refresh). Afterwards the file passes PRAGMA integrity_check and holds either
// nothing of the run or all of its import; the link-refresh record, each call committing by itself, holds 0
// to 3 of the run's calls after a committed import, none otherwise. The next run on the file then works.
// VERLOMANT_KILL_RUNS sets the number of runs (scripts/reliability.sh runs 100).

#include "CliSupport.h"
#include "XlsFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// A workbook of many devices: forty owners, ten producers, a few groups and kinds, half of
// the rows with equipment.
QList<QStringList> ManyDevices(int count, const QString& serialPrefix)
{
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows.append({QStringLiteral("Właściciel %1").arg(i % 40), QString(), QStringLiteral("2020-01-02"),
                     QStringLiteral("Urządzenie %1").arg(i % 17), serialPrefix + QString::number(i),
                     QStringLiteral("Grupa %1").arg(i % 5), QStringLiteral("Producent %1").arg(i % 10),
                     QStringLiteral("Rodzaj %1").arg(i % 6), i % 2 ? QStringLiteral("Zasilacz") : QString(),
                     i % 3 ? QString() : QStringLiteral("Kabel")});
    return rows;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct TMoment
{
    const char* Name;
    const char* AfterLine; // the moment counts from this log line; null: from the start
    int MaxDelayUs;        // then a random delay up to this
    bool NewFile = false;  // the run starts without a database file
};

QMap<QString, qint64> WithoutRefresh(QMap<QString, qint64> counts)
{
    counts.remove(QString::fromLatin1(KRefreshTable));
    return counts;
}

} // namespace

TEST(KillTest, KilledImportLeavesNothingOrAllOfIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString earlier = dir.filePath(QStringLiteral("wcześniej.xls"));
    const QString workbook = dir.filePath(QStringLiteral("urządzenia.xls"));
    WriteFile(earlier, BuildTextWorkbook(ManyDevices(20, QStringLiteral("W-"))));
    WriteFile(workbook, BuildTextWorkbook(ManyDevices(2000, QStringLiteral("K-"))));
    auto arguments = [&](const QString& db) {
        return QStringList{QStringLiteral("--workbook"), workbook, QStringLiteral("--sqlite"), db,
                           QStringLiteral("--json")};
    };

    // The database before the run, and after a whole run.
    const QString base = dir.filePath(QStringLiteral("base.sqlite"));
    ASSERT_EQ(RunCli({QStringLiteral("--workbook"), earlier, QStringLiteral("--sqlite"), base}).ExitCode, 0);
    const QMap<QString, qint64> nothing = TableCounts(base);
    const QString full = dir.filePath(QStringLiteral("full.sqlite"));
    ASSERT_TRUE(QFile::copy(base, full));
    const TCliResult whole = RunCli(arguments(full));
    ASSERT_EQ(whole.ExitCode, 0) << whole.Stderr.toStdString();
    const QMap<QString, qint64> all = TableCounts(full);
    const qint64 refreshBefore = nothing.value(KRefreshTable);
    ASSERT_EQ(all.value(KRefreshTable), refreshBefore + 3);
    // And on a new file.
    const QString fresh = dir.filePath(QStringLiteral("fresh.sqlite"));
    ASSERT_EQ(RunCli(arguments(fresh)).ExitCode, 0);
    const QMap<QString, qint64> allOfNew = TableCounts(fresh);
    QMap<QString, qint64> emptyOfNew = allOfNew;
    for (qint64& count : emptyOfNew)
        count = 0;

    const TMoment moments[] = {
        {"any moment", nullptr, int(whole.ElapsedMs * 1200)},
        {"while the workbook loads", "Trwa otwieranie dokumentu XLS...", 20000},
        {"during the import", "Import danych urządzeń...", int(whole.ElapsedMs * 700)},
        {"at the commit", "OK - Zaimportowano ", 20000},
        {"during the link refresh", "Uaktulnienie powiązań...", 4000},
        {"while a new file gets its tables", "Lączenie z bazą danych...", 12000, true},
    };
    const int runs = qEnvironmentVariableIsSet("VERLOMANT_KILL_RUNS")
                         ? qEnvironmentVariableIntValue("VERLOMANT_KILL_RUNS")
                         : int(std::size(moments)) + 1;
    QMap<QString, int> seen;
    for (int run = 0; run < runs; ++run) {
        const TMoment& moment = moments[run % std::size(moments)];
        const int delayUs = int(QRandomGenerator::global()->bounded(moment.MaxDelayUs + 1));
        SCOPED_TRACE(
            QStringLiteral("run %1, %2, +%3 us").arg(run).arg(moment.Name).arg(delayUs).toStdString());
        const QString db = dir.filePath(QStringLiteral("kill.sqlite"));
        QFile::remove(db);
        QFile::remove(db + QStringLiteral("-journal"));
        if (!moment.NewFile) {
            ASSERT_TRUE(QFile::copy(base, db));
        }
        const QMap<QString, qint64>& none = moment.NewFile ? emptyOfNew : nothing;
        const QMap<QString, qint64>& complete = moment.NewFile ? allOfNew : all;
        const qint64 refreshedBefore = none.value(KRefreshTable);

        EnsureApplication();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("VERLOMANT_PASSWORD"));
        process.setProcessEnvironment(environment);
        process.start(CliPath(), arguments(db));
        ASSERT_TRUE(process.waitForStarted());
        process.closeWriteChannel();
        QByteArray out;
        bool reached = moment.AfterLine == nullptr;
        while (!reached && process.state() == QProcess::Running) {
            process.waitForReadyRead(5);
            out += process.readAllStandardOutput();
            reached = out.contains(moment.AfterLine);
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.nsecsElapsed() / 1000 < delayUs && process.state() == QProcess::Running)
            QThread::usleep(50);
        const bool killed = process.state() == QProcess::Running;
        if (killed)
            ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(60000));

        const bool exists = QFileInfo::exists(db);
        ASSERT_TRUE(exists || moment.NewFile);
        if (exists) {
            ASSERT_EQ(IntegrityCheck(db), QStringLiteral("ok"));
        }
        const QMap<QString, qint64> after = TableCounts(db);
        const qint64 refreshCalls = after.value(KRefreshTable) - refreshedBefore;
        QString state;
        if (moment.NewFile && after.isEmpty()) {
            state = exists ? QStringLiteral("no tables yet") : QStringLiteral("no file yet");
        } else if (WithoutRefresh(after) == WithoutRefresh(none)) {
            state = QStringLiteral("nothing");
            EXPECT_EQ(refreshCalls, 0);
        } else if (WithoutRefresh(after) == WithoutRefresh(complete)) {
            state = QStringLiteral("all, %1 refresh calls").arg(refreshCalls);
            EXPECT_GE(refreshCalls, 0);
            EXPECT_LE(refreshCalls, 3);
        } else {
            ADD_FAILURE() << "a partial run: " << FormatCounts(after).toStdString()
                          << "\nnothing: " << FormatCounts(nothing).toStdString()
                          << "\nall: " << FormatCounts(all).toStdString();
            continue;
        }
        ++seen[QStringLiteral("%1%2: %3")
                   .arg(moment.Name, killed ? QString() : QStringLiteral(" (ended first)"), state)];

        // The file works on: the next run imports what is missing, or skips it all.
        const TCliResult next = RunCli(arguments(db));
        EXPECT_EQ(next.ExitCode, 0) << next.Stderr.toStdString();
        EXPECT_EQ(WithoutRefresh(TableCounts(db)), WithoutRefresh(complete));
    }
    for (auto it = seen.begin(); it != seen.end(); ++it)
        std::printf("%4d x %s\n", it.value(), it.key().toStdString().c_str());
}

// Two runs on one database file at the same time (two operators, or a scheduled import and
// an operator): each lands whole or fails with its one clear error and leaves nothing.
TEST(ConcurrentRuns, EachRunLandsWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("pierwszy.xls"));
    const QString second = dir.filePath(QStringLiteral("drugi.xls"));
    WriteFile(first, BuildTextWorkbook(ManyDevices(1500, QStringLiteral("A-"))));
    WriteFile(second, BuildTextWorkbook(ManyDevices(1500, QStringLiteral("B-"))));
    const QString db = dir.filePath(QStringLiteral("crm.sqlite"));
    ASSERT_EQ(RunCli({QStringLiteral("--workbook"), first, QStringLiteral("--sqlite"), db,
                      QStringLiteral("--dry-run")})
                  .ExitCode,
              0);
    EnsureApplication();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VERLOMANT_PASSWORD"));

    qint64 expected = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess runs[2];
        const QString workbooks[2] = {first, second};
        const QString outputs[2] = {dir.filePath(QStringLiteral("out0.json")),
                                    dir.filePath(QStringLiteral("out1.json"))};
        for (int i = 0; i < 2; ++i) {
            // Output into files: a run must never wait on a pipe that the test does not read.
            runs[i].setStandardOutputFile(outputs[i]);
            runs[i].setProcessEnvironment(environment);
            runs[i].start(CliPath(), {QStringLiteral("--workbook"), workbooks[i], QStringLiteral("--sqlite"),
                                      db, QStringLiteral("--json")});
        }
        int landed = 0;
        for (int i = 0; i < 2; ++i) {
            QProcess& run = runs[i];
            ASSERT_TRUE(run.waitForFinished(60000));
            ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
            QFile output(outputs[i]);
            ASSERT_TRUE(output.open(QIODevice::ReadOnly));
            const QByteArray out = output.readAll();
            if (run.exitCode() == 0) {
                ++landed;
                continue;
            }
            EXPECT_EQ(run.exitCode(), 1);
            EXPECT_EQ(out.count("\"color\":\"red\""), 1) << out.toStdString();
        }
        EXPECT_GE(landed, 1) << "neither run landed";
        ASSERT_EQ(IntegrityCheck(db), QStringLiteral("ok"));
        // A workbook imported once is skipped as a whole afterwards, so only the first landing
        // of each adds its devices.
        const qint64 devices = TableCounts(db).value(QStringLiteral("pz_serwis_urzadzenia"));
        EXPECT_TRUE(devices == 0 || devices == 1500 || devices == 3000) << devices;
        EXPECT_GE(devices, expected);
        expected = devices;
    }
}
