// The command line end to end on a SQL Server (the sandbox of VERLOMANT_TEST_MSSQL, with the
// CRM's tables made afresh for each case): the sample imported and then found again, a failing
// statement at each stage, and hostile texts stored character for character. Skipped without
// a server.

#include "CliSupport.h"
#include "XlsFiles.h"
#include "base/Html.h"
#include "support/DbTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

const QString KSample = QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xls");

// A run's view of the server: the command line's settings, and a connection of the test's own
// (Qt's ODBC driver, literals only: it would bind text parameters as 8-bit data) to set up
// triggers and read back what the run left.
class SqlServerCli : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureApplication();
        const std::optional<TMssqlSandbox> sandbox = MssqlSandbox();
        if (!sandbox)
            GTEST_SKIP() << "VERLOMANT_TEST_MSSQL names no sandbox SQL Server";
        FSandbox = *sandbox;
        {
            TDbConnection connection;
            UseMssql(connection, *MssqlConnectionString());
            connection.Connect();
            RecreateMssqlSchema(connection);
        }
        FSide = QStringLiteral("sql-server-cli-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), FSide);
        side.setDatabaseName(*MssqlConnectionString());
        ASSERT_TRUE(side.open()) << side.lastError().text().toStdString();
        ASSERT_TRUE(FDir.isValid());
    }

    void TearDown() override
    {
        if (FSide.isEmpty())
            return;
        QSqlDatabase::database(FSide, false).close();
        QSqlDatabase::removeDatabase(FSide);
    }

    TCliResult Import(const QString& workbook)
    {
        TCliOptions options;
        options.Environment.insert(QStringLiteral("VERLOMANT_PASSWORD"), FSandbox.Password);
        return RunCli({QStringLiteral("--workbook"), workbook, QStringLiteral("--server"), FSandbox.Server,
                       QStringLiteral("--user"), FSandbox.User, QStringLiteral("--database"),
                       FSandbox.Database, QStringLiteral("--json")},
                      options);
    }

    void Exec(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(FSide, false));
        query.setForwardOnly(true); // any other cursor is a server cursor
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // Every row of a query, its columns joined by '|'.
    QStringList Rows(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(FSide, false));
        query.setForwardOnly(true);
        QStringList rows;
        if (!query.exec(sql)) {
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
            return rows;
        }
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns += query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString();
            rows += columns.join(u'|');
        }
        return rows;
    }

    // One text column of a table, row by row in id order. Read in pieces of 100 characters:
    // Qt's ODBC driver reads longer texts from this server as NULL.
    QStringList Column(const QString& table, const QString& column)
    {
        QStringList values;
        for (int from = 1;; from += 100) {
            const QStringList pieces =
                Rows(QStringLiteral("SELECT COALESCE(SUBSTRING(%1, %2, 100), N'') FROM %3 ORDER BY id")
                         .arg(column)
                         .arg(from)
                         .arg(table));
            if (values.isEmpty())
                values = QStringList(pieces.size(), QString());
            bool more = false;
            for (qsizetype i = 0; i < pieces.size() && i < values.size(); ++i) {
                values[i] += pieces[i];
                more = more || !pieces[i].isEmpty();
            }
            if (!more)
                return values;
        }
    }

    int Count(const QString& table)
    {
        const QStringList rows = Rows(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return rows.isEmpty() ? -1 : rows.first().toInt();
    }

    QString WriteWorkbook(const QString& name, const QList<QStringList>& rows)
    {
        const QString path = FDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(BuildTextWorkbook(rows)) > 0);
        return path;
    }

    TMssqlSandbox FSandbox;
    QString FSide;
    QTemporaryDir FDir;
};

TEST_F(SqlServerCli, SampleIsImportedWithEveryCharacterAndFoundAgainOnTheNextRun)
{
    const TCliResult first = Import(KSample);
    ASSERT_EQ(first.ExitCode, 0) << first.Stderr.toStdString();
    EXPECT_EQ(first.Summary.value(QStringLiteral("outcome")).toString(), QStringLiteral("success"));
    EXPECT_EQ(first.Summary.value(QStringLiteral("imported")).toInt(), 195);
    EXPECT_EQ(first.Summary.value(QStringLiteral("skipped")).toInt(), 5);
    EXPECT_TRUE(first.RedTexts().isEmpty());

    // The same workbook in the embedded database is the reference for every stored text.
    const QString reference = FDir.filePath(QStringLiteral("reference.sqlite"));
    ASSERT_EQ(RunCli({QStringLiteral("--workbook"), KSample, QStringLiteral("--sqlite"), reference}).ExitCode,
              0);
    TDbFile sqlite(reference);
    for (const char* query : {"SELECT name, serial FROM pz_serwis_urzadzenia ORDER BY id",
                              "SELECT nazwa, nazwa_wew FROM pz_podmioty ORDER BY id",
                              "SELECT kontener, nazwa FROM pz_slownik ORDER BY id",
                              "SELECT name FROM pz_serwis_urzadzenia_wyposazenie ORDER BY id",
                              "SELECT tresc FROM pz_serwis_urzadzenia_adnotacje ORDER BY id",
                              "SELECT nazwa, parent FROM pz_mp_fat ORDER BY id"}) {
        const QStringList expected = sqlite.Rows(QString::fromLatin1(query));
        EXPECT_EQ(Rows(QString::fromLatin1(query)), expected) << query;
    }
    EXPECT_TRUE(Rows(QStringLiteral("SELECT nazwa FROM pz_podmioty"))
                    .join(u' ')
                    .contains(QRegularExpression(QStringLiteral("[ąćęłńóśźż]"))));
    EXPECT_EQ(Rows(QStringLiteral("SELECT obiekt FROM pz_updatelinks_calls ORDER BY id")),
              QStringList(
                  {QStringLiteral("Podmiot"), QStringLiteral("Folder"), QStringLiteral("SerwisUrzadzenie")}));

    const TCliResult second = Import(KSample);
    ASSERT_EQ(second.ExitCode, 0) << second.Stderr.toStdString();
    EXPECT_EQ(second.Summary.value(QStringLiteral("imported")).toInt(), 0);
    EXPECT_EQ(second.Summary.value(QStringLiteral("skipped")).toInt(), 200);
    EXPECT_EQ(Count(QStringLiteral("pz_serwis_urzadzenia")), 195);
}

TEST_F(SqlServerCli, HostileTextsAreStoredExactlyAndFoundAgainAsDuplicates)
{
    const QString longText = QString(4990, u'ż') + QStringLiteral("😀 koniec");
    const QStringList cells = {
        QStringLiteral("O'Brien & <b>Syn</b> ; -- :name ?"),                  // owner
        QString(),                                                            // annotation (comment)
        QStringLiteral("-"),                                                  // purchase date
        QStringLiteral("Zażółć gęślą jaźń 'x'); DROP TABLE pz_podmioty; --"), // name
        QStringLiteral("Жук-😀-\"?\"-:serial"),                                // serial
        QStringLiteral("a' OR '1'='1"),                                       // group
        QStringLiteral("</font><font color=\"#00FF00\">Zakład"),              // producer
        QString(400, QChar(0x0416)),    // kind: a full column of Cyrillic
        longText,                       // equipment: over 4,000 characters
        QStringLiteral(":id ? @p1 N'"), // equipment
    };
    const QString workbook = WriteWorkbook(QStringLiteral("wrogie.xls"), {cells});

    const TCliResult first = Import(workbook);
    ASSERT_EQ(first.ExitCode, 0) << first.Stderr.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT name, serial FROM pz_serwis_urzadzenia")),
              QStringList{cells[3] + u'|' + cells[4]});
    EXPECT_EQ(Rows(QStringLiteral("SELECT nazwa, nazwa_wew FROM pz_podmioty ORDER BY id")),
              QStringList({cells[0] + u'|' + cells[0], cells[6] + u'|' + cells[6]}));
    EXPECT_EQ(Column(QStringLiteral("pz_slownik"), QStringLiteral("nazwa")),
              QStringList({cells[5], cells[7]}));
    EXPECT_EQ(Column(QStringLiteral("pz_serwis_urzadzenia_wyposazenie"), QStringLiteral("name")),
              QStringList({cells[8], cells[9]}));
    EXPECT_EQ(
        Rows(QStringLiteral("SELECT LEN(name) FROM pz_serwis_urzadzenia_wyposazenie ORDER BY id")).first(),
        QString::number(longText.size() - 1)); // the emoji is one character of two UTF-16 units here

    // The log shows the outside text escaped once.
    for (const QJsonObject& line : first.Lines)
        EXPECT_FALSE(line.value(QStringLiteral("markup")).toString().contains(QLatin1String("<b>Syn")));

    const TCliResult second = Import(workbook);
    ASSERT_EQ(second.ExitCode, 0) << second.Stderr.toStdString();
    EXPECT_EQ(second.Summary.value(QStringLiteral("skipped")).toInt(), 1);
    EXPECT_EQ(second.Summary.value(QStringLiteral("imported")).toInt(), 0);
    EXPECT_EQ(Count(QStringLiteral("pz_podmioty")), 2);
    EXPECT_EQ(Count(QStringLiteral("pz_slownik")), 2);
}

// A statement that the server refuses, at each stage of the import: a trigger raising an error
// on one CRM table in turn, or on the record of the link refresh.
class SqlServerCliFault : public SqlServerCli, public testing::WithParamInterface<QString>
{
};

TEST_P(SqlServerCliFault, FailingStatementLeavesNothingAndShowsTheServersMessage)
{
    const QString table = GetParam();
    const QString message = QStringLiteral("odmowa <%1> & \"zażółć\"").arg(table);
    Exec(QStringLiteral("CREATE TRIGGER refuse ON %1 AFTER INSERT AS BEGIN SET NOCOUNT ON; "
                        "RAISERROR(N'%2', 16, 1); END")
             .arg(table, message));
    const bool refresh = table == QLatin1String("pz_updatelinks_calls");

    const TCliResult result = Import(KSample);
    EXPECT_EQ(result.ExitCode, 1) << result.Stdout.toStdString();
    ASSERT_EQ(result.RedTexts().size(), 1) << result.Stdout.toStdString();
    const QString red = result.RedTexts().first();
    EXPECT_TRUE(red.contains(message)) << red.toStdString();
    EXPECT_FALSE(red.contains(QLatin1String("&lt;"))) << "escaped twice: " << red.toStdString();
    EXPECT_EQ(red.count(message), 1);
    EXPECT_TRUE(QString::fromUtf8(result.Stderr).contains(message));
    for (const QJsonObject& line : result.Lines) {
        if (line.value(QStringLiteral("color")).toString() == QLatin1String("red")) {
            EXPECT_TRUE(line.value(QStringLiteral("markup")).toString().contains(EscapeHtml(message)));
        }
    }
    EXPECT_EQ(result.Summary.value(QStringLiteral("error")).toString(), red);

    if (refresh) {
        // The import stays committed; the failing first call left nothing and no later call ran.
        EXPECT_EQ(Count(QStringLiteral("pz_serwis_urzadzenia")), 195);
        EXPECT_EQ(Count(QStringLiteral("pz_updatelinks_calls")), 0);
        return;
    }
    EXPECT_FALSE(red.startsWith(QLatin1String("Próba połączenia")));
    for (const QString& crmTable : CrmTables())
        EXPECT_EQ(Count(crmTable), 0) << crmTable.toStdString();
    EXPECT_EQ(Count(QStringLiteral("pz_updatelinks_calls")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachStage, SqlServerCliFault,
    testing::Values(QStringLiteral("pz_mp_fat"), QStringLiteral("pz_podmioty"),
                    QStringLiteral("pz_powiazania"), QStringLiteral("pz_powiazania_obiekty"),
                    QStringLiteral("pz_slownik"), QStringLiteral("pz_serwis_urzadzenia"),
                    QStringLiteral("pz_serwis_urzadzenia_wyposazenie"),
                    QStringLiteral("pz_serwis_urzadzenia_adnotacje"), QStringLiteral("pz_updatelinks_calls")),
    [](const testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

} // namespace
