// The embedded engine: SQLite driven through its own interface on the handle of Qt's QSQLITE
// connection (Qt's result classes cost more than SQLite's work for these small statements).

#include "base/Html.h"
#include "base/ImportError.h"
#include "db/DbEngine.h"

#include <QSqlDriver>
#include <sqlite3.h>

namespace {

QString MessageOf(sqlite3* db)
{
    const QString text = QString::fromUtf8(sqlite3_errmsg(db)).trimmed();
    return text.isEmpty() ? UnknownDatabaseError() : EscapeHtml(text);
}

[[noreturn]] void Fail(sqlite3* db)
{
    throw TImportError(MessageOf(db));
}

QVariant ColumnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                              sqlite3_column_bytes(statement, column)));
    }
}

class TSqliteStatement final : public TDbStatement
{
public:
    TSqliteStatement(sqlite3* db, sqlite3_stmt* statement, const QList<int>& markers)
        : FDb(db), FStatement(statement), FMarkers(markers), FUtf8(size_t(markers.size()))
    {
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            FColumns.append(QString::fromUtf8(sqlite3_column_name(statement, i)));
    }
    ~TSqliteStatement() override { sqlite3_finalize(FStatement); }

    void Run(const std::vector<TParamValue>& values, bool open, TStatementResult& result) override
    {
        // Every marker is bound before each step, and the texts stay in FUtf8 until the
        // statement has been reset, so SQLite may read them in place.
        for (int i = 0; i < FMarkers.size(); ++i) {
            const TParamValue& value = values[size_t(FMarkers[i])];
            int rc;
            if (value.IsInteger) {
                rc = sqlite3_bind_int(FStatement, i + 1, value.Integer);
            } else { // an empty text is bound as an empty string (a non-null pointer), never NULL
                std::string& utf8 = FUtf8[size_t(i)];
                EncodeUtf8(value.Text, utf8);
                rc = sqlite3_bind_text(FStatement, i + 1, utf8.c_str(), int(utf8.size()), SQLITE_STATIC);
            }
            if (rc != SQLITE_OK)
                Fail(FDb);
        }
        // The whole result is read and the statement reset before anything else runs.
        int count = 0;
        int rc;
        while ((rc = sqlite3_step(FStatement)) == SQLITE_ROW) {
            if (open && count == 0) {
                const int columns = sqlite3_column_count(FStatement);
                result.FirstRow.reserve(size_t(columns));
                for (int i = 0; i < columns; ++i)
                    result.FirstRow.push_back(ColumnValue(FStatement, i));
            }
            ++count;
        }
        if (rc != SQLITE_DONE) {
            // The message first: resetting keeps it, but let nothing else run in between.
            const QString message = MessageOf(FDb);
            sqlite3_reset(FStatement);
            throw TImportError(message);
        }
        sqlite3_reset(FStatement);
        if (open) {
            result.RecordCount = count;
            result.Columns = FColumns;
        } else {
            result.RowsAffected = sqlite3_changes(FDb);
        }
    }

private:
    sqlite3* FDb;
    sqlite3_stmt* FStatement;
    QList<int> FMarkers;
    QStringList FColumns;
    std::vector<std::string> FUtf8; // per marker; keeps its storage between runs
};

class TSqliteEngine final : public TDbEngine
{
public:
    explicit TSqliteEngine(sqlite3* db) : FDb(db) {}

    std::unique_ptr<TDbStatement> Prepare(const QString& text, const QList<int>& markers) override
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(FDb, utf8.constData(), int(utf8.size()), &statement, &tail) != SQLITE_OK) {
            sqlite3_finalize(statement);
            Fail(FDb);
        }
        if (!statement) // white space or a comment only
            throw TImportError(QStringLiteral("Puste polecenie SQL."));
        // SQLite prepares the first statement of a text only: refuse to drop the rest silently.
        for (const char* p = tail; p && p < utf8.constData() + utf8.size(); ++p) {
            if (*p != ';' && !QChar::isSpace(uchar(*p))) {
                sqlite3_finalize(statement);
                throw TImportError(QStringLiteral("Polecenie SQL zawiera więcej niż jedną instrukcję."));
            }
        }
        return std::make_unique<TSqliteStatement>(FDb, statement, markers);
    }

    void StartTransaction() override { Exec("BEGIN"); }
    void Commit() override { Exec("COMMIT"); }
    void Rollback() override
    {
        // An error such as a full disk may already have rolled the transaction back.
        if (!sqlite3_get_autocommit(FDb))
            Exec("ROLLBACK");
    }

private:
    void Exec(const char* sql)
    {
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail(FDb);
    }

    sqlite3* FDb;
};

} // namespace

std::unique_ptr<TDbEngine> MakeSqliteEngine(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw TImportError(QStringLiteral("Sterownik Qt QSQLITE nie udostępnia połączenia SQLite."));
    sqlite3* native = *static_cast<sqlite3* const*>(handle.constData());
    return std::make_unique<TSqliteEngine>(native);
}
