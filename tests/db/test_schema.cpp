// The two schemas describe the same tables, columns and indexes, and the embedded one is
// what a new SQLite file gets.
#include "db/SqliteSchema.h"
#include "support/DbTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Compares the two schema files by structure and checks what a new SQLite file receives.
// ParseSchema reduces SQL text to a TSchema, using Unbracket to bring the names of both dialects
// to one form, so that two schemas can be compared with ==. Types and defaults are not part of
// that comparison. The second test leaves the parser aside: it checks the built-in statements,
// then opens a database file twice and looks at its tables, indexes and rows.
struct TSchema
{
    std::map<QString, QStringList> Tables; // table -> columns in order
    std::set<QString> Indexes;             // "table(col,col)"
};

// Takes the brackets off first, so that the schema prefix can be recognised: "[dbo].[pz_slownik]"
// becomes "dbo.pz_slownik" and then "pz_slownik". The prefix is matched in lower case only,
// because the name is lowered last.
QString Unbracket(QString name)
{
    name.remove(u'[').remove(u']');
    if (name.startsWith(QLatin1String("dbo.")))
        name = name.mid(4);
    return name.toLower();
}

TSchema ParseSchema(const QString& text)
{
    TSchema schema;
    // A table ends at the first line that begins with ");", so brackets inside a column's type do
    // not cut it short. The schema files must keep that layout, with one column per line.
    static const QRegularExpression table(QStringLiteral(R"(CREATE TABLE\s+([\w.\[\]]+)\s*\((.*?)\n\);)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (auto it = table.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        QStringList columns;
        for (const QString& line : match.captured(2).split(u'\n')) {
            const QString trimmed = line.trimmed();
            // The first word of a line counts as the column name. A table constraint on a line of
            // its own would be taken for a column too.
            if (!trimmed.isEmpty())
                columns.append(Unbracket(trimmed.section(u' ', 0, 0)));
        }
        schema.Tables[Unbracket(match.captured(1))] = columns;
    }
    // Matches plain CREATE INDEX statements; a CREATE UNIQUE INDEX would not be seen.
    static const QRegularExpression index(
        QStringLiteral(R"(CREATE INDEX\s+\w+\s+ON\s+([\w.\[\]]+)\s*\(([^)]*)\))"));
    for (auto it = index.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        QStringList columns;
        for (const QString& column : match.captured(2).split(u','))
            columns.append(Unbracket(column.trimmed()));
        // The column order is kept in the text, so pz_mp_fat(parent,nazwa) and
        // pz_mp_fat(nazwa,parent) count as different indexes.
        schema.Indexes.insert(Unbracket(match.captured(1)) + u'(' + columns.join(u',') + u')');
    }
    return schema;
}

QString ReadSchemaFile(const char* name)
{
    QFile file(QStringLiteral(VERLOMANT_SCHEMA_DIR "/") + QLatin1String(name));
    // ASSERT cannot be used in a function that returns a value. After a failed open the text is
    // empty, and the checks on its contents fail as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

TEST(Schema, SqliteAndSqlServerNameTheSameTablesColumnsAndIndexes)
{
    const TSchema sqlite = ParseSchema(ReadSchemaFile("sqlite.sql"));
    const TSchema mssql = ParseSchema(ReadSchemaFile("mssql.sql"));
    // Guards the comparisons below: if the pattern matched nothing in either file, two empty
    // schemas would be equal.
    ASSERT_EQ(sqlite.Tables.size(), 9u);
    EXPECT_EQ(sqlite.Tables, mssql.Tables);
    EXPECT_EQ(sqlite.Indexes, mssql.Indexes);
    EXPECT_TRUE(ReadSchemaFile("mssql.sql").contains(QLatin1String("CREATE PROCEDURE dbo.pz_updatelinks")));

    // Every look-up of the import has its index.
    for (const char* lookup : {"pz_serwis_urzadzenia(serial,name)", "pz_podmioty(nazwa)",
                               "pz_podmioty(nazwa_wew)", "pz_mp_fat(nazwa)", "pz_mp_fat(parent,nazwa)",
                               "pz_slownik(kontener,nazwa)", "pz_powiazania_obiekty(obiekt,rekord)"})
        EXPECT_EQ(sqlite.Indexes.count(QString::fromLatin1(lookup)), 1u) << lookup;
}

TEST(Schema, ANewSqliteFileGetsTheCompiledInSchemaOnce)
{
    const QStringList statements = SqliteSchemaStatements();
    // Counts CREATE at the start of a line with a line break before it, so a CREATE on the very
    // first line of the file would be missed.
    EXPECT_EQ(statements.size(), ReadSchemaFile("sqlite.sql").count(QLatin1String("\nCREATE ")));
    for (const QString& statement : statements)
        EXPECT_TRUE(statement.startsWith(QLatin1String("CREATE ")) && statement.endsWith(u';'))
            << statement.toStdString();

    TTempSqliteDatabase db;
    {
        // The inner block closes the connection before the file is inspected from outside.
        TDbConnection connection;
        UseSqlite(connection, db.Path());
        connection.Connect();
    }
    EXPECT_EQ(CountSqliteRows(db.Path(), QStringLiteral("sqlite_master"), QStringLiteral("type = 'table'")),
              9);
    const int indexes =
        CountSqliteRows(db.Path(), QStringLiteral("sqlite_master"), QStringLiteral("type = 'index'"));
    // A lower bound, because SQLite lists the indexes it makes itself for unique and primary keys
    // in the same table.
    EXPECT_GE(indexes, 7);

    // A file that has tables is left as it is.
    ExecSqlite(db.Path(), QStringLiteral("INSERT INTO pz_slownik (kontener, nazwa) VALUES ('k', 'v')"));
    {
        TDbConnection connection;
        UseSqlite(connection, db.Path());
        connection.Connect();
        // The row written between the two connections is still there, so the second Connect did
        // not create the tables anew.
        EXPECT_EQ(QueryInt(connection, QStringLiteral("SELECT count(*) FROM pz_slownik")), 1);
    }
}

} // namespace
