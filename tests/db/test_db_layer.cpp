// The connection and query layer against real databases: the embedded engine (QSQLITE), the
// ODBC code path over the SQLite ODBC driver, and a sandbox SQL Server when
// VERLOMANT_TEST_MSSQL names one. Every engine runs the same cases.
#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "support/DbTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

enum class TEngine
{
    Sqlite,
    SqliteOdbc,
    Mssql,
};

std::string EngineName(const testing::TestParamInfo<TEngine>& info)
{
    switch (info.param) {
    case TEngine::Sqlite:
        return "Sqlite";
    case TEngine::SqliteOdbc:
        return "SqliteOdbc";
    case TEngine::Mssql:
        return "Mssql";
    }
    return "?";
}

class DbLayer : public testing::TestWithParam<TEngine>
{
protected:
    void SetUp() override
    {
        switch (GetParam()) {
        case TEngine::Sqlite:
            UseSqlite(Connection, Db.Path());
            break;
        case TEngine::SqliteOdbc:
            if (!SqliteOdbcAvailable())
                GTEST_SKIP() << "the SQLite3 ODBC driver is not installed";
            UseSqliteOdbc(Connection, Db.Path());
            break;
        case TEngine::Mssql: {
            const auto mssql = MssqlConnectionString();
            if (!mssql)
                GTEST_SKIP() << "VERLOMANT_TEST_MSSQL names no sandbox SQL Server";
            UseMssql(Connection, *mssql);
            break;
        }
        }
        Connection.Connect();
        if (GetParam() == TEngine::Mssql)
            RecreateMssqlSchema(Connection);
    }

    bool IsSqlite() const { return GetParam() != TEngine::Mssql; }

    // A trigger that makes every insert into pz_slownik with nazwa 'zły' fail with `message`.
    void AddFailingTrigger(const QString& message)
    {
        if (IsSqlite())
            ExecSql(Connection, QStringLiteral("CREATE TRIGGER t_fail BEFORE INSERT ON pz_slownik WHEN "
                                               "NEW.nazwa = 'zły' BEGIN SELECT RAISE(ABORT, '%1'); END")
                                    .arg(message));
        else
            ExecSql(Connection, QStringLiteral("CREATE TRIGGER t_fail ON pz_slownik AFTER INSERT AS BEGIN IF "
                                               "EXISTS (SELECT 1 FROM inserted WHERE nazwa = N'zły') BEGIN "
                                               "RAISERROR(N'%1', 16, 1); END END")
                                    .arg(message));
    }

    qint32 AddValue(TDbQuery& query, const QString& kontener, const QString& nazwa)
    {
        query.SetSQL(QStringLiteral("INSERT INTO [dbo].[pz_slownik] (kontener, nazwa, dom, ukryty) VALUES "
                                    "(:kontener,:nazwa,'Nie',0)"));
        query.SetParamAsString(QStringLiteral("kontener"), kontener);
        query.SetParamAsString(QStringLiteral("nazwa"), nazwa);
        query.Execute();
        query.SetSQL(QStringLiteral("SELECT @@IDENTITY;"));
        query.Open();
        return query.FieldAsInteger(0);
    }

    int CountValues(const QString& where)
    {
        return QueryInt(Connection, QStringLiteral("SELECT count(*) FROM pz_slownik WHERE ") + where);
    }

    TTempSqliteDatabase Db;
    TDbConnection Connection;
};

TEST_P(DbLayer, NamedParametersTakeTheirValueAtEveryPlaceAndNotInsideLiterals)
{
    TDbQuery query(&Connection);
    query.SetSQL(
        QStringLiteral("INSERT INTO [dbo].[pz_podmioty] (nazwa ,nazwa_wew,usuniety, pzr_read, pzr_write, "
                       "pzr_del, dodal, datadodania, poziomz) VALUES(:nazwa, :nazwa, 'Nie', 1, 1, 1, :d, "
                       "GETDATE(), 'x:nazwa '':d''')"));
    query.SetParamAsString(QStringLiteral("nazwa"), QStringLiteral("Acme"));
    query.SetParamAsInteger(QStringLiteral("d"), 7);
    query.Execute();
    EXPECT_EQ(query.RowsAffected(), 1);

    EXPECT_EQ(QueryInt(Connection,
                       QStringLiteral("SELECT count(*) FROM pz_podmioty WHERE nazwa = 'Acme' AND "
                                      "nazwa_wew = 'Acme' AND dodal = 7 AND poziomz = 'x:nazwa '':d'''")),
              1);

    // The entity look-up names its parameter twice; either column matches.
    query.SetSQL(
        QStringLiteral("SELECT id FROM [dbo].[pz_podmioty] WHERE (nazwa = :nazwa OR nazwa_wew = :nazwa) "
                       "AND usuniety = 'Nie'"));
    query.SetParamAsString(QStringLiteral("nazwa"), QStringLiteral("Acme"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_GT(query.FieldAsInteger(QStringLiteral("id")), 0);

    // A parameter that the statement does not have is an error, and so is one left unset.
    EXPECT_THROW(query.SetParamAsString(QStringLiteral("id"), QStringLiteral("1")), TImportError);
    query.SetSQL(query.SQL()); // no value carried over from before
    EXPECT_THROW(query.Open(), TImportError);
}

TEST_P(DbLayer, EmptyTextIsAnEmptyStringAndPolishLettersSurvive)
{
    TDbQuery query(&Connection);
    AddValue(query, QStringLiteral("k"), QString());
    AddValue(query, QStringLiteral("k"), QStringLiteral(""));
    AddValue(query, QStringLiteral("k"), QStringLiteral("Zażółć gęślą jaźń ŁĆŃ"));
    EXPECT_EQ(CountValues(QStringLiteral("nazwa = ''")), 2);
    EXPECT_EQ(CountValues(QStringLiteral("nazwa IS NULL")), 0);
    EXPECT_EQ(CountValues(QStringLiteral("nazwa = N'Zażółć gęślą jaźń ŁĆŃ'")), 1);

    query.SetSQL(
        QStringLiteral("SELECT id FROM [dbo].[pz_slownik] WHERE (kontener=:kontener) AND (nazwa=:nazwa)"));
    query.SetParamAsString(QStringLiteral("kontener"), QStringLiteral("k"));
    query.SetParamAsString(QStringLiteral("nazwa"), QStringLiteral("Zażółć gęślą jaźń ŁĆŃ"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1);
}

TEST_P(DbLayer, ResultsCountRowsAndReadIntegersRobustly)
{
    TDbQuery query(&Connection);
    const qint32 first = AddValue(query, QStringLiteral("k"), QStringLiteral("a"));
    const qint32 second = AddValue(query, QStringLiteral("k"), QStringLiteral("b"));
    AddValue(query, QStringLiteral("k"), QStringLiteral("c"));
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);

    query.SetSQL(QStringLiteral("SELECT id, nazwa FROM pz_slownik WHERE kontener = :k ORDER BY id"));
    query.SetParamAsString(QStringLiteral("k"), QStringLiteral("k"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(query.FieldAsInteger(QStringLiteral("ID")), first);
    EXPECT_EQ(query.FieldAsInteger(0), first);
    EXPECT_THROW(query.FieldAsInteger(QStringLiteral("missing")), TImportError);
    EXPECT_THROW(query.FieldAsInteger(2), TImportError);

    // No row, and NULL, read as 0.
    query.SetParamAsString(QStringLiteral("k"), QStringLiteral("none"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 0);
    EXPECT_EQ(query.FieldAsInteger(QStringLiteral("id")), 0);
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT NULL")), 0);

    // Numbers that arrive as text or decimals.
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT '42'")), 42);
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT ' -17.000'")), -17);
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT CAST(2147483647 AS NUMERIC(12,0))")), 2147483647);
    EXPECT_THROW(QueryInt(Connection, QStringLiteral("SELECT 'abc'")), TImportError);
    EXPECT_THROW(QueryInt(Connection, QStringLiteral("SELECT '2147483648'")), TImportError);

    // The identity reads back in both spellings; rows affected count the changed rows.
    query.SetSQL(QStringLiteral("SELECT @@identity"));
    query.Open();
    EXPECT_EQ(query.FieldAsInteger(0), first + 2);
    query.SetSQL(QStringLiteral("UPDATE pz_slownik SET ukryty = 1 WHERE kontener = 'k'"));
    query.Execute();
    EXPECT_EQ(query.RowsAffected(), 3);
}

TEST_P(DbLayer, TransactionsCommitRollBackAndCloseRollsBack)
{
    TDbQuery query(&Connection);
    Connection.StartTransaction();
    EXPECT_TRUE(Connection.InTransaction());
    AddValue(query, QStringLiteral("k"), QStringLiteral("rolled back"));
    Connection.Rollback();
    EXPECT_FALSE(Connection.InTransaction());

    Connection.StartTransaction();
    AddValue(query, QStringLiteral("k"), QStringLiteral("committed"));
    Connection.Commit();
    EXPECT_EQ(CountValues(QStringLiteral("kontener = 'k'")), 1);

    Connection.StartTransaction();
    AddValue(query, QStringLiteral("k"), QStringLiteral("open at close"));
    Connection.Disconnect();
    EXPECT_FALSE(Connection.Connected());

    // The same query object works on the new connection.
    Connection.Connect();
    EXPECT_EQ(CountValues(QStringLiteral("kontener = 'k'")), 1);
    EXPECT_EQ(CountValues(QStringLiteral("nazwa = 'committed'")), 1);
    AddValue(query, QStringLiteral("k"), QStringLiteral("after reconnect"));
    EXPECT_EQ(CountValues(QStringLiteral("kontener = 'k'")), 2);
}

TEST_P(DbLayer, FailuresCarryTheDatabaseMessageEscapedOnce)
{
    AddFailingTrigger(QStringLiteral("odrzucono <wiersz> & \"nazwę\""));
    TDbQuery query(&Connection);
    Connection.StartTransaction();
    AddValue(query, QStringLiteral("k"), QStringLiteral("dobry"));
    try {
        AddValue(query, QStringLiteral("k"), QStringLiteral("zły"));
        FAIL() << "the trigger did not fire";
    } catch (const TImportError& error) {
        EXPECT_TRUE(
            error.Message().contains(QStringLiteral("odrzucono &lt;wiersz&gt; &amp; &quot;nazwę&quot;")))
            << error.Message().toStdString();
    }
    Connection.Rollback();
    EXPECT_EQ(CountValues(QStringLiteral("kontener = 'k'")), 0);

    // A statement the database cannot run, and one the engine never gets.
    query.SetSQL(QStringLiteral("SELECT nosuchcolumn FROM pz_slownik"));
    EXPECT_THROW(query.Open(), TImportError);
    // The query and the connection are fine afterwards.
    AddValue(query, QStringLiteral("k"), QStringLiteral("dobry"));
    EXPECT_EQ(CountValues(QStringLiteral("kontener = 'k'")), 1);
}

TEST_P(DbLayer, PreparedStatementsServeInterleavedQueries)
{
    // Two queries use the same statement texts in turn, as the import's nested operations do.
    TDbQuery outer(&Connection);
    TDbQuery inner(&Connection);
    Connection.StartTransaction();
    for (int i = 0; i < 50; ++i) {
        const qint32 a = AddValue(outer, QStringLiteral("outer"), QString::number(i));
        const qint32 b = AddValue(inner, QStringLiteral("inner"), QString::number(i));
        ASSERT_EQ(b, a + 1);
        outer.SetSQL(QStringLiteral("SELECT id FROM pz_slownik WHERE kontener = :k AND nazwa = :n"));
        outer.SetParamAsString(QStringLiteral("k"), QStringLiteral("outer"));
        outer.SetParamAsString(QStringLiteral("n"), QString::number(i));
        inner.SetSQL(outer.SQL());
        inner.SetParamAsString(QStringLiteral("k"), QStringLiteral("inner"));
        inner.SetParamAsString(QStringLiteral("n"), QString::number(i));
        outer.Open();
        inner.Open();
        ASSERT_EQ(outer.FieldAsInteger(QStringLiteral("id")), a);
        ASSERT_EQ(inner.FieldAsInteger(QStringLiteral("id")), b);
    }
    Connection.Commit();
    EXPECT_EQ(CountValues(QStringLiteral("kontener = 'inner'")), 50);
}

INSTANTIATE_TEST_SUITE_P(Engines, DbLayer,
                         testing::Values(TEngine::Sqlite, TEngine::SqliteOdbc, TEngine::Mssql), EngineName);

} // namespace
