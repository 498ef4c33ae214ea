// Named parameters to positional markers, and the T-SQL forms mapped to SQLite.
#include "base/ImportError.h"
#include "db/SqlText.h"

#include <gtest/gtest.h>

namespace {

// Checks the two text steps that need no database. ToPositionalStatement replaces named parameters
// by question marks and records which name belongs to each mark. MapToSqlite then takes T-SQL with
// such marks and rewrites it for SQLite, or throws a TImportError. Both are driven by tables of
// input and expected output, and a third table lists texts that the mapping has to refuse.
TEST(PositionalStatement, ParametersOutsideLiteralsOnly)
{
    struct TCase
    {
        const char* Text;
        const char* Expected;
        QStringList Names;
        // One entry per question mark, in order, giving the index of its name in Names. For
        // owner_id, owner_id, producer_id, OWNER_ID it is 0, 0, 1, 0: names match without regard
        // to case and the first spelling is kept.
        QList<int> Markers;
    };
    // Quoted text, bracketed names and both comment forms keep their colons. So do a::int, where
    // the double colon is a cast, a colon before a space and one before a digit. In :x:y two
    // parameters touch and give two marks. A literal that is not closed runs to the end of the
    // text, so its :p is left alone.
    const TCase cases[] = {
        {"SELECT id FROM t WHERE (nazwa = :nazwa OR nazwa_wew = :nazwa) AND usuniety = 'Nie'",
         "SELECT id FROM t WHERE (nazwa = ? OR nazwa_wew = ?) AND usuniety = 'Nie'",
         {"nazwa"},
         {0, 0}},
        {"VALUES (:owner_id , 'Podmiot', :owner_id, :producer_id, :OWNER_ID)",
         "VALUES (? , 'Podmiot', ?, ?, ?)",
         {"owner_id", "producer_id"},
         {0, 0, 1, 0}},
        {"EXEC pz_updatelinks @obiekt = 'Podmiot', @funkcja = 'pz_rd_podmiot(:id)'",
         "EXEC pz_updatelinks @obiekt = 'Podmiot', @funkcja = 'pz_rd_podmiot(:id)'",
         {},
         {}},
        {"SELECT 'it''s :a', \":b\", [:c], :d -- :e\n/* :f */ :g",
         "SELECT 'it''s :a', \":b\", [:c], ? -- :e\n/* :f */ ?",
         {"d", "g"},
         {0, 1}},
        {"SELECT a::int, :x:y, : z, :1, 'open :p",
         "SELECT a::int, ??, : z, :1, 'open :p",
         {"x", "y"},
         {0, 1}},
        {"SELECT :ąb_1", "SELECT ?", {"ąb_1"}, {0}},
    };
    for (const TCase& c : cases) {
        const TPositionalStatement statement = ToPositionalStatement(QString::fromUtf8(c.Text));
        EXPECT_EQ(statement.Text, QString::fromUtf8(c.Expected)) << c.Text;
        EXPECT_EQ(statement.Names, c.Names) << c.Text;
        EXPECT_EQ(statement.NameOfMarker, c.Markers) << c.Text;
    }
    // A question mark already in the text would be taken for a marker that has no name, so it is
    // refused. Inside a literal it is plain text and stays.
    EXPECT_THROW(ToPositionalStatement(QStringLiteral("SELECT ? FROM t")), TImportError);
    EXPECT_EQ(ToPositionalStatement(QStringLiteral("SELECT '?'")).Text, QStringLiteral("SELECT '?'"));
}

TEST(MapToSqlite, TheStatementsOfTheImport)
{
    // The replacement for GETDATE(): local time as text, with fractions of a second.
    const QString now = QStringLiteral("strftime('%Y-%m-%d %H:%M:%f','now','localtime')");
    struct TCase
    {
        QString Text;
        QString Expected;
    };
    // TOP 1 moves to the end as LIMIT 1, in front of a closing semicolon. Brackets turn into
    // double quotes, with ]] read as one ], the dbo prefix goes, and N'...' loses its N. The EXEC
    // turns into an insert into pz_updatelinks_calls, where a ? stays a ?, so the values still
    // bind in the same order. Nothing inside a literal is touched.
    const TCase cases[] = {
        {"SELECT @@IDENTITY;", "SELECT last_insert_rowid()"},
        {"SELECT @@identity", "SELECT last_insert_rowid()"},
        {"SELECT TOP 1 id FROM pz_mp_fat WHERE parent = ? AND nazwa = ?",
         "SELECT id FROM pz_mp_fat WHERE parent = ? AND nazwa = ? LIMIT 1"},
        {"SELECT TOP 1 rekord FROM pz_powiazania_obiekty WHERE obiekt = ? AND rekord = ?;",
         "SELECT rekord FROM pz_powiazania_obiekty WHERE obiekt = ? AND rekord = ? LIMIT 1;"},
        {"SELECT id FROM [dbo].[pz_podmioty] WHERE (nazwa = ? OR nazwa_wew = ?) AND usuniety = 'Nie'",
         "SELECT id FROM \"pz_podmioty\" WHERE (nazwa = ? OR nazwa_wew = ?) AND usuniety = 'Nie'"},
        {"INSERT INTO pz_powiazania (obiekta, data) VALUES(?, GETDATE(), 'GETDATE()')",
         "INSERT INTO pz_powiazania (obiekta, data) VALUES(?, " + now + ", 'GETDATE()')"},
        {"SELECT x FROM dbo.t, [a b], [x]]y] WHERE n = N'zł'",
         "SELECT x FROM t, \"a b\", \"x]y\" WHERE n = 'zł'"},
        {"EXEC pz_updatelinks @obiekt = 'Podmiot', @funkcja = 'pz_rd_podmiot(:id)'",
         "INSERT INTO pz_updatelinks_calls (obiekt, funkcja, wywolano) VALUES ('Podmiot', "
         "'pz_rd_podmiot(:id)', " +
             now + ")"},
        {"exec [dbo].[pz_updatelinks] @obiekt = ?, @funkcja = 'f(''x'')';",
         "INSERT INTO pz_updatelinks_calls (obiekt, funkcja, wywolano) VALUES (?, 'f(''x'')', " + now + ")"},
        {"SELECT '@@IDENTITY', 'TOP 5', 'EXEC x'", "SELECT '@@IDENTITY', 'TOP 5', 'EXEC x'"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MapToSqlite(c.Text), c.Expected) << c.Text.toStdString();
}

TEST(MapToSqlite, RefusesWhatItCannotMap)
{
    // Many of these are close to forms that are mapped: the EXEC with its arguments swapped,
    // missing or followed by more text, TOP in brackets or in a subquery, GETDATE without its
    // brackets, an identity read inside a larger expression. They have to be refused rather than
    // passed on half translated.
    const char* const refused[] = {
        "SELECT @@ROWCOUNT",
        "SELECT SCOPE_IDENTITY()",
        "SELECT @@IDENTITY + 1",
        "SELECT id FROM t WHERE x = @x",
        "EXEC other_procedure @obiekt = 'a', @funkcja = 'b'",
        "EXEC pz_updatelinks @obiekt = 'a'",
        "EXEC pz_updatelinks @funkcja = 'b', @obiekt = 'a'",
        "EXEC pz_updatelinks @obiekt = 'a', @funkcja = 'b' extra",
        "SELECT TOP (1) id FROM t",
        "SELECT id FROM t WHERE id IN (SELECT TOP 1 id FROM u)",
        "SELECT GETDATE",
        "SELECT ISNULL(a, 0) FROM t",
        "SELECT [] FROM t",
        "SELECT id FROM t WITH (NOLOCK)",
    };
    for (const char* text : refused) {
        try {
            MapToSqlite(QString::fromUtf8(text));
            // Reports the text and lets the loop go on, so one run lists all the texts that were
            // wrongly accepted.
            ADD_FAILURE() << "mapped: " << text;
        } catch (const TImportError& error) {
            // Checking the start of the message makes sure that the refusal comes from the mapping
            // and not from some other TImportError.
            EXPECT_TRUE(
                error.Message().startsWith(QStringLiteral("Polecenia SQL nie można wykonać w bazie SQLite")))
                << error.Message().toStdString();
        }
    }
}

} // namespace
