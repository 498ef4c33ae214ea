// The connection and query layer against real databases: the embedded engine (QSQLITE), the
// ODBC code path over the SQLite ODBC driver, and a sandbox SQL Server when
// VERLOMANT_TEST_MSSQL names one. Every engine runs the same cases.
#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"
#include "support/DbTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs one set of cases against TDbConnection and TDbQuery once per TEngine value. The DbLayer
// fixture turns the value into a connected Connection or skips the case, and its helpers insert
// rows, count them and plant a failing trigger. A case gives a query its text with SetSQL, then
// its parameters, then calls Execute or Open, and only then reads fields or counts. The last case
// replays the ImportStatements list in order, so its look-ups run on rows that the earlier inserts
// wrote.
enum class TEngine
{
    Sqlite,
    SqliteOdbc,
    Mssql,
};

// The returned text becomes the last part of the test's name. GoogleTest wants letters, digits or
// underscores there and no two alike, so a new engine needs a case of its own here: the fallback
// "?" is not a valid name.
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
    // GTEST_SKIP returns from SetUp at once and GoogleTest then leaves out the test body, so
    // Connect is not reached with a connection that has no settings.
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
        // The sandbox database outlives a test, so its tables are rebuilt to keep rows and
        // identity values of earlier cases out of the counts. The SQLite engines work on the
        // fixture's own Db, which is made anew with the fixture.
        if (GetParam() == TEngine::Mssql)
            RecreateMssqlSchema(Connection);
    }

    // True for both ways into SQLite, embedded and ODBC, because they share one SQL dialect. It
    // answers which dialect to write, not which driver is in use.
    bool IsSqlite() const { return GetParam() != TEngine::Mssql; }

    // A trigger that makes every insert into pz_slownik with nazwa 'zły' fail with `message`.
    void AddFailingTrigger(const QString& message)
    {
        // The message is pasted into a quoted SQL literal, so it must hold no apostrophe, and no
        // percent sign either, which RAISERROR reads as a format. The SQLite trigger aborts before
        // the row is stored. The T-SQL one fires after the insert, and RAISERROR alone does not
        // take the row back, so a test that counts rows afterwards has to roll back.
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

    // Inserts one row and returns its id. The query is left holding the identity statement and its
    // result, so a caller has to set its own SQL again before going on with it.
    qint32 AddValue(TDbQuery& query, const QString& kontener, const QString& nazwa)
    {
        query.SetSQL(QStringLiteral("INSERT INTO [dbo].[pz_slownik] (kontener, nazwa, dom, ukryty) VALUES "
                                    "(:kontener,:nazwa,'Nie',0)"));
        query.SetParamAsString(QStringLiteral("kontener"), kontener);
        query.SetParamAsString(QStringLiteral("nazwa"), nazwa);
        query.Execute();
        // The identity belongs to the connection's latest insert, so this read must follow the
        // insert with no other insert between them.
        query.SetSQL(QStringLiteral("SELECT @@IDENTITY;"));
        query.Open();
        return query.FieldAsInteger(0);
    }

    // The condition is appended as raw SQL, so it must be complete, with its text values already
    // quoted. The count runs on the fixture's own connection and therefore also sees rows of a
    // transaction that is still open.
    int CountValues(const QString& where)
    {
        return QueryInt(Connection, QStringLiteral("SELECT count(*) FROM pz_slownik WHERE ") + where);
    }

    // Members are destroyed in reverse order, so Connection goes first and Db, whose path it has
    // open, goes after it. Swapping the two would turn that round.
    TTempSqliteDatabase Db;
    TDbConnection Connection;
};

TEST_P(DbLayer, NamedParametersTakeTheirValueAtEveryPlaceAndNotInsideLiterals)
{
    TDbQuery query(&Connection);
    // Two names fill three places: :nazwa twice and :d once. The last value only looks as if it
    // had parameters: the doubled apostrophes do not end the literal, so its :nazwa and :d must be
    // stored as they stand, giving x:nazwa ':d'.
    query.SetSQL(
        QStringLiteral("INSERT INTO [dbo].[pz_podmioty] (nazwa ,nazwa_wew,usuniety, pzr_read, pzr_write, "
                       "pzr_del, dodal, datadodania, poziomz) VALUES(:nazwa, :nazwa, 'Nie', 1, 1, 1, :d, "
                       "GETDATE(), 'x:nazwa '':d''')"));
    query.SetParamAsString(QStringLiteral("nazwa"), QStringLiteral("Acme"));
    query.SetParamAsInteger(QStringLiteral("d"), 7);
    query.Execute();
    EXPECT_EQ(query.RowsAffected(), 1);

    // One row matches only if both name columns got the value, dodal got 7 and the literal came
    // through unchanged, so this one count covers all the places.
    EXPECT_EQ(QueryInt(Connection,
                       QStringLiteral("SELECT count(*) FROM pz_podmioty WHERE nazwa = 'Acme' AND "
                                      "nazwa_wew = 'Acme' AND dodal = 7 AND poziomz = 'x:nazwa '':d'''")),
              1);

    // The entity look-up names its parameter twice; either column matches.
    query.SetSQL(
        QStringLiteral("SELECT id FROM [dbo].[pz_podmioty] WHERE (nazwa = :nazwa OR nazwa_wew = :nazwa) "
                       "AND usuniety = 'Nie'"));
    // One call serves both markers. The single row has Acme in both columns, and the OR still
    // returns it once.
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
    // A null QString and an empty one are different values in Qt. Both have to arrive as '' and
    // not as NULL, which is why the counts below are 2 for the empty string and 0 for NULL.
    AddValue(query, QStringLiteral("k"), QString());
    AddValue(query, QStringLiteral("k"), QStringLiteral(""));
    AddValue(query, QStringLiteral("k"), QStringLiteral("Zażółć gęślą jaźń ŁĆŃ"));
    EXPECT_EQ(CountValues(QStringLiteral("nazwa = ''")), 2);
    EXPECT_EQ(CountValues(QStringLiteral("nazwa IS NULL")), 0);
    // The N prefix makes this a Unicode literal on SQL Server; without it the text would pass
    // through the database's code page and could lose letters.
    EXPECT_EQ(CountValues(QStringLiteral("nazwa = N'Zażółć gęślą jaźń ŁĆŃ'")), 1);

    // The same text is now sent as a parameter, so the letters are checked on the way into a
    // comparison as well as in the stored value.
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
    // Nothing else inserts into the table between the two calls, so the ids must be neighbours. A
    // stale identity read would return the same number twice.
    EXPECT_EQ(second, first + 1);

    query.SetSQL(QStringLiteral("SELECT id, nazwa FROM pz_slownik WHERE kontener = :k ORDER BY id"));
    query.SetParamAsString(QStringLiteral("k"), QStringLiteral("k"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 3);
    // The column was selected as id and is asked for as ID: field names are matched without regard
    // to case.
    EXPECT_EQ(query.FieldAsInteger(QStringLiteral("ID")), first);
    EXPECT_EQ(query.FieldAsInteger(0), first);
    EXPECT_THROW(query.FieldAsInteger(QStringLiteral("missing")), TImportError);
    // The result has two columns, numbered 0 and 1, so 2 is the first index past the end.
    EXPECT_THROW(query.FieldAsInteger(2), TImportError);

    // No row, and NULL, read as 0.
    query.SetParamAsString(QStringLiteral("k"), QStringLiteral("none"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 0);
    EXPECT_EQ(query.FieldAsInteger(QStringLiteral("id")), 0);
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT NULL")), 0);

    // Numbers that arrive as text or decimals.
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT '42'")), 42);
    // A leading space, a sign and a fraction of zeros are all accepted, so ' -17.000' gives -17.
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT ' -17.000'")), -17);
    // 2147483647 is the largest value a qint32 holds and must come through whole. One more, in the
    // text case below, has to throw rather than wrap to a negative number.
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT CAST(2147483647 AS NUMERIC(12,0))")), 2147483647);
    EXPECT_THROW(QueryInt(Connection, QStringLiteral("SELECT 'abc'")), TImportError);
    EXPECT_THROW(QueryInt(Connection, QStringLiteral("SELECT '2147483648'")), TImportError);

    // The identity reads back in both spellings; rows affected count the changed rows.
    query.SetSQL(QStringLiteral("SELECT @@identity"));
    query.Open();
    // Three rows were added, with ids first, first + 1 and first + 2. The SELECT statements run
    // since then do not change the identity.
    EXPECT_EQ(query.FieldAsInteger(0), first + 2);
    query.SetSQL(QStringLiteral("UPDATE pz_slownik SET ukryty = 1 WHERE kontener = 'k'"));
    query.Execute();
    EXPECT_EQ(query.RowsAffected(), 3);
}

TEST_P(DbLayer, TransactionsCommitRollBackAndCloseRollsBack)
{
    TDbQuery query(&Connection);
    // Three transactions follow, each adding one row and each ending in another way: rollback,
    // commit, and a disconnect while still open.
    Connection.StartTransaction();
    EXPECT_TRUE(Connection.InTransaction());
    AddValue(query, QStringLiteral("k"), QStringLiteral("rolled back"));
    Connection.Rollback();
    EXPECT_FALSE(Connection.InTransaction());

    Connection.StartTransaction();
    AddValue(query, QStringLiteral("k"), QStringLiteral("committed"));
    Connection.Commit();
    // The rolled back row is gone, so the committed one is all that the count finds.
    EXPECT_EQ(CountValues(QStringLiteral("kontener = 'k'")), 1);

    Connection.StartTransaction();
    AddValue(query, QStringLiteral("k"), QStringLiteral("open at close"));
    // No commit comes before this, so closing the connection has to discard the open row. The
    // count after reconnecting is still 1, and the next check shows that it is the committed row.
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
    // The message holds <, >, & and a double quote, the characters that turn into entities in the
    // error text. Escaping twice would give &amp;lt; in place of &lt;, and the comparison below
    // would fail.
    AddFailingTrigger(QStringLiteral("odrzucono <wiersz> & \"nazwę\""));
    TDbQuery query(&Connection);
    Connection.StartTransaction();
    // This row passes the trigger, so the transaction has work in it when the next insert fails.
    AddValue(query, QStringLiteral("k"), QStringLiteral("dobry"));
    try {
        AddValue(query, QStringLiteral("k"), QStringLiteral("zły"));
        // Reached only when the insert did not throw. FAIL returns from the test, so the rollback
        // and the counts below are not run on a wrong state.
        FAIL() << "the trigger did not fire";
    } catch (const TImportError& error) {
        EXPECT_TRUE(
            error.Message().contains(QStringLiteral("odrzucono &lt;wiersz&gt; &amp; &quot;nazwę&quot;")))
            << error.Message().toStdString();
    }
    // Removes the good row along with whatever the failed insert left, so both trigger forms end
    // at a count of 0.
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
    // Both queries share one connection, so statements kept prepared by their text could be handed
    // to both at once. The results must stay apart all the same.
    TDbQuery inner(&Connection);
    Connection.StartTransaction();
    for (int i = 0; i < 50; ++i) {
        const qint32 a = AddValue(outer, QStringLiteral("outer"), QString::number(i));
        const qint32 b = AddValue(inner, QStringLiteral("inner"), QString::number(i));
        // The outer insert comes right before the inner one, so the inner id is the next number.
        // ASSERT stops at the first mismatch instead of reporting up to 50 of them.
        ASSERT_EQ(b, a + 1);
        outer.SetSQL(QStringLiteral("SELECT id FROM pz_slownik WHERE kontener = :k AND nazwa = :n"));
        outer.SetParamAsString(QStringLiteral("k"), QStringLiteral("outer"));
        outer.SetParamAsString(QStringLiteral("n"), QString::number(i));
        // Inner gets exactly the text that outer has, with a different value for k. The values
        // must belong to the query and not to the shared text.
        inner.SetSQL(outer.SQL());
        inner.SetParamAsString(QStringLiteral("k"), QStringLiteral("inner"));
        inner.SetParamAsString(QStringLiteral("n"), QString::number(i));
        // Both results are opened before either is read. If the second Open reused the first one's
        // statement without keeping its rows, outer would lose its id here.
        outer.Open();
        inner.Open();
        ASSERT_EQ(outer.FieldAsInteger(QStringLiteral("id")), a);
        ASSERT_EQ(inner.FieldAsInteger(QStringLiteral("id")), b);
    }
    Connection.Commit();
    EXPECT_EQ(CountValues(QStringLiteral("kontener = 'inner'")), 50);
}

// Every statement that the import and the link refresh send, character for character.
const char* const ImportStatements[] = {
    "INSERT INTO [dbo].[pz_mp_fat] (usuniety, limit_poprzednich_wersji, rodzaj, nazwa, parent, content_id, "
    "rozmiar, datautworzenia, dodal, datadodania, modyfikowal, datamodyfikacji, otwieral, dataotwarcia, "
    "cechy, pzr_read, pzr_write, pzr_del, db) VALUES('Nie', 0, 'Folder', :nazwa, :parent, 0, 0, GETDATE(), "
    "1, GETDATE(), 0, NULL, 0, NULL, NULL, 1, 1, 1,1)",
    "INSERT INTO [dbo].[pz_podmioty] (nazwa ,nazwa_wew,usuniety, pzr_read, pzr_write, pzr_del, dodal, "
    "datadodania, poziomz) VALUES(:nazwa, :nazwa_wew, 'Nie', 1, 1, 1, 1, GETDATE(), 'Brak danych');",
    "INSERT INTO [dbo].[pz_slownik] (kontener, nazwa, dom, ukryty) VALUES (:kontener,:nazwa,'Nie',0)",
    "INSERT INTO pz_powiazania (obiekta, rekorda, obiektb, rekordb, data, powiazal, info, pusuniete) "
    "VALUES(:obiekta, :rekorda, :obiektb, :rekordb, GETDATE(), 1, '',0)",
    "INSERT INTO pz_powiazania_obiekty (rekord, obiekt, dodal, datadodania, usuniety) VALUES(:rekord, "
    ":obiekt, 1, GETDATE(), 'Nie')",
    "INSERT INTO pz_serwis_urzadzenia (usuniety, dodal, datadodania, pzr_read, pzr_write, pzr_del, owner_id  "
    ", owner_object, enduser_id  , enduser_object, paymaster_id, paymaster_object, producer_id , "
    "producer_object, name , purchasedate , serial  , cluster , type     ) VALUES                            "
    "                                             ('Nie',    1    , GETDATE()  , 1       , 1        , 1      "
    ", :owner_id , 'Podmiot'   , :owner_id   , 'Podmiot'     , :owner_id   ,  'Podmiot'      , :producer_id, "
    "'Podmiot'      , :name, :purchasedate, :serial , :grupa  , :rodzaj  );",
    "INSERT INTO pz_serwis_urzadzenia_adnotacje (master_id  , tresc , dodal, datadodania) VALUES             "
    "                                                                          (:master_id , :tresc, 1    , "
    "GETDATE()  );",
    "INSERT INTO pz_serwis_urzadzenia_wyposazenie (service, name, count ) VALUES                             "
    "                                                 (:master, :name, 1);",
    "SELECT @@IDENTITY;",
    "SELECT @@identity",
    "SELECT TOP 1 id FROM pz_mp_fat WHERE parent = :parent AND nazwa = :nazwa",
    "SELECT TOP 1 rekord FROM pz_powiazania_obiekty WHERE obiekt = :obiekt AND rekord = :rekord",
    "SELECT id FROM [dbo].[pz_podmioty] WHERE (nazwa = :nazwa OR nazwa_wew = :nazwa) AND usuniety = 'Nie'",
    "SELECT id FROM [dbo].[pz_slownik] WHERE (kontener=:kontener) AND (nazwa=:nazwa)",
    "SELECT id FROM pz_mp_fat WHERE nazwa = 'Foldery podmiotów'",
    "SELECT id FROM pz_mp_fat WHERE nazwa = 'Magazyn plików'",
    "SELECT id FROM pz_serwis_urzadzenia WHERE usuniety = 'Nie' AND serial = :serial AND name = :name",
    "EXEC pz_updatelinks @obiekt = 'Folder', @funkcja = 'pz_rd_plik(:id)'",
    "EXEC pz_updatelinks @obiekt = 'Podmiot', @funkcja = 'pz_rd_podmiot(:id)'",
    "EXEC pz_updatelinks @obiekt = 'SerwisUrzadzenie', @funkcja = 'pz_rd_serwisurzadzenie(:id)'",
};

TEST_P(DbLayer, EveryStatementOfTheImportRuns)
{
    // Parameters named here are bound as the integer 1, while other names get text. A statement
    // added above with a new integer parameter needs its name in this list.
    const QStringList integers = {"owner_id",  "producer_id", "grupa",   "rodzaj",  "master",
                                  "master_id", "parent",      "rekorda", "rekordb", "rekord"};
    TDbQuery query(&Connection);
    for (const char* text : ImportStatements) {
        const QString statement = QString::fromUtf8(text);
        query.SetSQL(statement);
        // Names holds a repeated parameter once, so :owner_id, which stands three times in the
        // device insert, is set a single time. The :id in the EXEC statements is inside a literal
        // and does not show up.
        for (const QString& name : ToPositionalStatement(statement).Names) {
            if (integers.contains(name))
                query.SetParamAsInteger(name, 1);
            else if (name == QLatin1String("purchasedate"))
                query.SetParamAsString(name, QStringLiteral("2020-01-01  00:00:00"));
            else
                query.SetParamAsString(name, QStringLiteral("Zażółć"));
        }
        // The catch is inside the loop, so a statement that fails is reported with its text and
        // the remaining ones still run.
        try {
            if (statement.startsWith(QLatin1String("SELECT"))) {
                query.Open();
                // An identity read returns a row in any case. The other look-ups may rightly find
                // nothing, such as the folder names that no insert here has written, so for them
                // it is enough that the statement runs.
                EXPECT_GE(query.RecordCount(), statement.contains(QLatin1String("@@")) ? 1 : 0) << text;
            } else {
                query.Execute();
                if (statement.startsWith(QLatin1String("INSERT"))) {
                    EXPECT_EQ(query.RowsAffected(), 1) << text;
                }
            }
        } catch (const TImportError& error) {
            ADD_FAILURE() << text << ": " << error.Message().toStdString();
        }
    }
    // The look-ups find what the inserts wrote.
    query.SetSQL(
        QStringLiteral("SELECT id FROM [dbo].[pz_podmioty] WHERE (nazwa = :nazwa OR nazwa_wew = :nazwa) "
                       "AND usuniety = 'Nie'"));
    // The loop put this same text into both name columns of one company row, so the look-up has
    // one row to find.
    query.SetParamAsString(QStringLiteral("nazwa"), QStringLiteral("Zażółć"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1);
    // The list has three EXEC statements, and each must leave one recorded call.
    EXPECT_EQ(QueryInt(Connection, QStringLiteral("SELECT count(*) FROM pz_updatelinks_calls")), 3);
}

// An engine that is not available here still shows up in the test list, as a skipped case under
// its own name.
INSTANTIATE_TEST_SUITE_P(Engines, DbLayer,
                         testing::Values(TEngine::Sqlite, TEngine::SqliteOdbc, TEngine::Mssql), EngineName);

} // namespace
