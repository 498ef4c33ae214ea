#include "db/DbConnection.h"

#include "base/Html.h"
#include "base/ImportError.h"
#include "db/ConnectionString.h"
#include "db/SqlText.h"
#include "db/SqliteSchema.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <limits>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<quint64> ConnectionCounter{0};

// Statements kept prepared per connection; a connection that sees more distinct texts than
// this starts its cache afresh.
constexpr size_t MaxCachedStatements = 512;

const QLatin1String SqlitePrefix("sqlite:");

// The client's or server's message of a failure, escaped for the log.
QString MessageOf(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Nieznany błąd bazy danych.");
    return EscapeHtml(text);
}

// An empty text that is not a null QString (a null one would be bound as NULL).
const QString& EmptyText()
{
    static const QString empty = QStringLiteral("");
    return empty;
}

[[noreturn]] void Fail(const QSqlError& error)
{
    throw TImportError(MessageOf(error));
}

qint32 ToInt32(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return 0;
    bool ok = false;
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        number = value.toLongLong(&ok);
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble(&ok);
        ok = ok && d > double(std::numeric_limits<qint64>::min()) &&
             d < double(std::numeric_limits<qint64>::max());
        number = ok ? qint64(d) : 0;
        break;
    }
    default: {
        // Text, as numeric and decimal values may arrive over ODBC: "12", "12.0", " -3 ".
        const QString text = value.toString().trimmed();
        number = text.toLongLong(&ok);
        if (!ok) {
            const qsizetype dot = text.indexOf(u'.');
            if (dot > 0) {
                bool fractionOk = true;
                for (qsizetype i = dot + 1; i < text.size(); ++i)
                    fractionOk = fractionOk && text[i].isDigit();
                if (fractionOk)
                    number = text.left(dot).toLongLong(&ok);
            }
        }
    }
    }
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        throw TImportError(QStringLiteral("Wartość „%1” odczytana z bazy danych nie jest 32-bitową liczbą "
                                          "całkowitą.")
                               .arg(EscapeHtml(value.toString())));
    return qint32(number);
}

// One statement text of a connection, parsed, mapped and prepared once. On the embedded
// engine the statement is prepared with SQLite itself, on the connection that Qt's driver
// opened (Qt's own result classes would cost more than SQLite's work for these small
// statements); over ODBC it is a prepared QSqlQuery.
struct TStatementEntry
{
    TStatementEntry() = default;
    TStatementEntry(const TStatementEntry&) = delete;
    TStatementEntry& operator=(const TStatementEntry&) = delete;
    ~TStatementEntry()
    {
        if (Native)
            sqlite3_finalize(Native);
    }

    QString Text;       // as the driver receives it
    QStringList Names;  // distinct parameter names
    QList<int> Markers; // for each "?", its index into Names
    QSqlQuery Query;
    sqlite3_stmt* Native = nullptr;
    bool Prepared = false;
    bool ColumnsKnown = false;
    QStringList Columns;
};

// A parameter value: a text or a 32-bit integer.
struct TParamValue
{
    bool Set = false;
    bool IsInteger = false;
    qint32 Integer = 0;
    QString Text;
    std::string Utf8; // the text as SQLite receives it; kept so that its storage is reused
};

// Writes the UTF-8 form of the text into `out` (replacing its content); `out` keeps its
// storage from one statement to the next. An unpaired surrogate becomes U+FFFD.
void EncodeUtf8(QStringView text, std::string& out)
{
    const qsizetype n = text.size();
    out.resize(size_t(n) * 3); // the most that UTF-16 code units can take in UTF-8
    char* p = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = char(0x80 | (c & 0x3F));
    }
    out.resize(size_t(p - out.data()));
}

// Hashes a statement text by its length and its first and last characters: statement texts
// run to hundreds of characters, and hashing them whole on every assignment would cost more
// than running the small statements. Equal hashes are told apart by comparing the texts.
struct TStatementTextHash
{
    size_t operator()(const QString& text) const noexcept
    {
        constexpr qsizetype part = 32;
        const qsizetype n = text.size();
        const QChar* data = text.constData();
        size_t hash = 14695981039346656037ull ^ size_t(n);
        auto mix = [&](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i)
                hash = (hash ^ data[i].unicode()) * 1099511628211ull;
        };
        if (n <= 2 * part) {
            mix(0, n);
        } else {
            mix(0, part);
            mix(n - part, n);
        }
        return hash;
    }
};

// Statement texts are mostly the same shared string each time (a literal of the caller): equal
// data needs no character comparison.
struct TStatementTextEqual
{
    bool operator()(const QString& a, const QString& b) const noexcept
    {
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    }
};

} // namespace

struct TDbConnection::TImpl
{
    TAuthentication Authentication = TAuthentication::auServer;
    QString Server;
    QString Username;
    QString Password;
    QString Database;
    QString Driver = QStringLiteral("FreeTDS");
    QString RawOdbc;
    TSqlDialect RawDialect = TSqlDialect::SqlServer;

    QString Name; // of the QSqlDatabase; empty when closed
    QSqlDatabase Db;
    sqlite3* Native = nullptr; // the SQLite handle of Qt's QSQLITE connection
    bool InTransaction = false;
    TSqlDialect Dialect = TSqlDialect::SqlServer;
    std::unordered_map<QString, std::unique_ptr<TStatementEntry>, TStatementTextHash, TStatementTextEqual>
        Cache;
    quint64 Generation = 1; // changes whenever cached entries go away

    TStatementEntry& Statement(const QString& sql);
    void ClearCache();
    void CreateSchemaIfNew();
    void RequireOpen() const;
};

void TDbConnection::TImpl::RequireOpen() const
{
    if (Name.isEmpty())
        throw TImportError(QStringLiteral("Brak połączenia z bazą danych."));
}

void TDbConnection::TImpl::ClearCache()
{
    Cache.clear();
    ++Generation;
}

TStatementEntry& TDbConnection::TImpl::Statement(const QString& sql)
{
    RequireOpen();
    const auto found = Cache.find(sql);
    if (found != Cache.end())
        return *found->second;
    if (Cache.size() >= MaxCachedStatements)
        ClearCache();
    TPositionalStatement positional = ToPositionalStatement(sql);
    auto entry = std::make_unique<TStatementEntry>();
    entry->Text = Dialect == TSqlDialect::Sqlite ? MapToSqlite(positional.Text) : positional.Text;
    entry->Names = std::move(positional.Names);
    entry->Markers = std::move(positional.NameOfMarker);
    if (!Native) {
        entry->Query = QSqlQuery(Db);
        entry->Query.setForwardOnly(true);
    }
    TStatementEntry& result = *entry;
    Cache.emplace(sql, std::move(entry));
    return result;
}

void TDbConnection::TImpl::CreateSchemaIfNew()
{
    QSqlQuery query(Db);
    query.setForwardOnly(true);
    auto run = [&query](const QString& statement) {
        if (!query.exec(statement))
            Fail(query.lastError());
    };
    auto countTables = [&] {
        run(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        const int tables = query.next() ? query.value(0).toInt() : 0;
        query.finish();
        return tables;
    };
    if (countTables() > 0)
        return;
    // Two runs may open the same new file at once: the first to take the write lock creates
    // the tables, the other finds them.
    run(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        if (countTables() == 0) {
            for (const QString& statement : SqliteSchemaStatements())
                run(statement);
        }
        run(QStringLiteral("COMMIT"));
    } catch (...) {
        query.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

TDbConnection::TDbConnection() : FImpl(std::make_unique<TImpl>())
{
    // The machine's choice of SQL Server driver, for both front ends; FreeTDS otherwise.
    const QString driver = qEnvironmentVariable("VERLOMANT_ODBC_DRIVER");
    if (!driver.isEmpty())
        FImpl->Driver = driver;
}

TDbConnection::~TDbConnection()
{
    Disconnect();
}

void TDbConnection::SetAuthentication(TAuthentication authentication)
{
    FImpl->Authentication = authentication;
}

void TDbConnection::SetServer(const QString& server)
{
    FImpl->Server = server;
}

void TDbConnection::SetUsername(const QString& username)
{
    FImpl->Username = username;
}

void TDbConnection::SetPassword(const QString& password)
{
    FImpl->Password = password;
}

void TDbConnection::SetDatabase(const QString& database)
{
    FImpl->Database = database;
}

void TDbConnection::SetOdbcDriver(const QString& driver)
{
    FImpl->Driver = driver;
}

void TDbConnection::SetOdbcConnectionString(const QString& connectionString, TSqlDialect dialect)
{
    FImpl->RawOdbc = connectionString;
    FImpl->RawDialect = dialect;
}

TAuthentication TDbConnection::Authentication() const
{
    return FImpl->Authentication;
}

QString TDbConnection::Server() const
{
    return FImpl->Server;
}

QString TDbConnection::Username() const
{
    return FImpl->Username;
}

QString TDbConnection::Password() const
{
    return FImpl->Password;
}

QString TDbConnection::Database() const
{
    return FImpl->Database;
}

QString TDbConnection::OdbcDriver() const
{
    return FImpl->Driver;
}

QString TDbConnection::OdbcConnectionString() const
{
    return FImpl->RawOdbc;
}

void TDbConnection::Connect()
{
    TImpl& d = *FImpl;
    if (!d.Name.isEmpty())
        return;
    const QString name = QStringLiteral("verlomant-db-%1").arg(++ConnectionCounter);
    const bool sqlite = d.RawOdbc.isEmpty() && d.Server.startsWith(SqlitePrefix, Qt::CaseInsensitive);
    QString driver;
    QString databaseName;
    if (sqlite) {
        databaseName = d.Server.mid(SqlitePrefix.size());
        if (databaseName.trimmed().isEmpty())
            throw TImportError(
                QStringLiteral("Nie podano ścieżki pliku bazy danych SQLite (sqlite:ŚCIEŻKA)."));
        driver = QStringLiteral("QSQLITE");
    } else {
        databaseName = d.RawOdbc.isEmpty()
                           ? BuildOdbcConnectionString(
                                 {d.Authentication, d.Server, d.Username, d.Password, d.Database, d.Driver})
                           : d.RawOdbc;
        driver = QStringLiteral("QODBC");
    }
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw TImportError(QStringLiteral("Sterownik Qt %1 nie jest zainstalowany.").arg(driver));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setDatabaseName(databaseName);
        if (!sqlite) // a server that accepts the connection and never answers must not hang the run
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
        if (!db.open()) {
            const QString message = MessageOf(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw TImportError(message);
        }
        d.Db = db;
    }
    d.Name = name;
    d.InTransaction = false;
    d.Native = nullptr;
    if (sqlite) {
        const QVariant handle = d.Db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            d.Native = *static_cast<sqlite3* const*>(handle.constData());
    }
    d.Dialect = sqlite ? TSqlDialect::Sqlite : (d.RawOdbc.isEmpty() ? TSqlDialect::SqlServer : d.RawDialect);
    ++d.Generation;
    if (d.Dialect == TSqlDialect::Sqlite) {
        try {
            d.CreateSchemaIfNew();
        } catch (...) {
            Disconnect();
            throw;
        }
    }
}

void TDbConnection::Disconnect()
{
    TImpl& d = *FImpl;
    if (d.Name.isEmpty())
        return;
    d.ClearCache();
    if (d.InTransaction) {
        d.Db.rollback();
        d.InTransaction = false;
    }
    d.Native = nullptr;
    d.Db.close();
    d.Db = QSqlDatabase();
    QSqlDatabase::removeDatabase(d.Name);
    d.Name.clear();
}

bool TDbConnection::Connected() const
{
    return !FImpl->Name.isEmpty();
}

TSqlDialect TDbConnection::Dialect() const
{
    return FImpl->Dialect;
}

void TDbConnection::StartTransaction()
{
    TImpl& d = *FImpl;
    d.RequireOpen();
    if (d.InTransaction)
        throw TImportError(QStringLiteral("Transakcja jest już rozpoczęta."));
    if (!d.Db.transaction())
        Fail(d.Db.lastError());
    d.InTransaction = true;
}

void TDbConnection::Commit()
{
    TImpl& d = *FImpl;
    d.RequireOpen();
    if (!d.InTransaction)
        throw TImportError(QStringLiteral("Brak rozpoczętej transakcji."));
    if (!d.Db.commit())
        Fail(d.Db.lastError()); // still in the transaction: a rollback or the release undoes it
    d.InTransaction = false;
}

void TDbConnection::Rollback()
{
    TImpl& d = *FImpl;
    d.RequireOpen();
    if (!d.InTransaction)
        throw TImportError(QStringLiteral("Brak rozpoczętej transakcji."));
    d.InTransaction = false;
    if (!d.Db.rollback())
        Fail(d.Db.lastError());
}

bool TDbConnection::InTransaction() const
{
    return FImpl->InTransaction;
}

struct TDbQuery::TImpl
{
    TDbConnection* Connection = nullptr;
    QString Sql;
    TStatementEntry* Entry = nullptr;
    quint64 Generation = 0;
    std::vector<TParamValue> Values; // by parameter name, as the entry lists them

    bool Active = false;
    int RecordCount = 0;
    QStringList Columns; // of the open result
    std::vector<QVariant> FirstRow;
    int RowsAffected = 0;

    void Reset();
    TStatementEntry& Statement();
    int ParamIndex(const QString& name);
    int ColumnIndex(const QString& name);
    void Run(bool open);
    void RunNative(TStatementEntry& entry, sqlite3* db, bool open);
};

void TDbQuery::TImpl::Reset()
{
    Entry = nullptr;
    Values.clear();
    Active = false;
    RecordCount = 0;
    Columns.clear();
    FirstRow.clear();
    RowsAffected = 0;
}

TStatementEntry& TDbQuery::TImpl::Statement()
{
    if (!Connection)
        throw TImportError(QStringLiteral("Zapytanie nie jest powiązane z połączeniem z bazą danych."));
    TDbConnection::TImpl& connection = Connection->Impl();
    if (Entry && Generation == connection.Generation)
        return *Entry;
    Entry = &connection.Statement(Sql);
    Generation = connection.Generation;
    if (Values.size() != size_t(Entry->Names.size()))
        Values.assign(Entry->Names.size(), TParamValue());
    return *Entry;
}

int TDbQuery::TImpl::ParamIndex(const QString& name)
{
    const TStatementEntry& entry = Statement();
    for (int i = 0; i < entry.Names.size(); ++i) {
        if (entry.Names[i] == name)
            return i;
    }
    for (int i = 0; i < entry.Names.size(); ++i) {
        if (entry.Names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw TImportError(QStringLiteral("Polecenie SQL nie ma parametru „%1”.").arg(EscapeHtml(name)));
}

int TDbQuery::TImpl::ColumnIndex(const QString& name)
{
    if (!Active)
        throw TImportError(QStringLiteral("Zapytanie nie zostało otwarte."));
    for (int i = 0; i < Columns.size(); ++i) {
        if (Columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw TImportError(QStringLiteral("Wynik zapytania nie ma kolumny „%1”.").arg(EscapeHtml(name)));
}

void TDbQuery::TImpl::Run(bool open)
{
    Active = false;
    RecordCount = 0;
    FirstRow.clear();
    TStatementEntry& entry = Statement();
    for (int i = 0; i < entry.Names.size(); ++i) {
        if (!Values[size_t(i)].Set)
            throw TImportError(
                QStringLiteral("Nie ustawiono wartości parametru „%1”.").arg(EscapeHtml(entry.Names[i])));
    }
    if (sqlite3* native = Connection->Impl().Native) {
        RunNative(entry, native, open);
        return;
    }
    QSqlQuery& query = entry.Query;
    bool done;
    if (entry.Markers.isEmpty()) {
        // Without parameters the text goes to the server as it is, as one batch of its own
        // (FreeTDS would otherwise wrap a prepared statement in sp_prepexec).
        done = query.exec(entry.Text);
    } else {
        if (!entry.Prepared) {
            if (!query.prepare(entry.Text)) {
                const QSqlError error = query.lastError();
                query.finish();
                Fail(error);
            }
            entry.Prepared = true;
        }
        for (int i = 0; i < entry.Markers.size(); ++i) {
            const TParamValue& value = Values[size_t(entry.Markers[i])];
            if (value.IsInteger)
                query.bindValue(i, QVariant(value.Integer));
            else // a null QString would be bound as NULL; an empty text stays an empty string
                query.bindValue(i, QVariant(value.Text.isNull() ? EmptyText() : value.Text));
        }
        done = query.exec();
    }
    if (!done) {
        const QSqlError error = query.lastError();
        query.finish();
        Fail(error);
    }
    if (open) {
        if (!entry.ColumnsKnown) {
            const QSqlRecord record = query.record();
            entry.Columns.clear();
            for (int i = 0; i < record.count(); ++i)
                entry.Columns.append(record.fieldName(i));
            entry.ColumnsKnown = true;
        }
        // The whole result is read and the cursor closed before anything else runs.
        int count = 0;
        while (query.next()) {
            if (count == 0) {
                FirstRow.reserve(size_t(entry.Columns.size()));
                for (int i = 0; i < entry.Columns.size(); ++i)
                    FirstRow.push_back(query.value(i));
            }
            ++count;
        }
        const QSqlError error = query.lastError();
        query.finish();
        if (error.isValid())
            Fail(error);
        RecordCount = count;
        Columns = entry.Columns;
        Active = true;
    } else {
        RowsAffected = query.numRowsAffected();
        // A procedure may send further results (row counts, rows, an error raised after its
        // first statement): read them all, so that no error goes unseen and the connection
        // is free for the next statement.
        while (query.nextResult()) {
            while (query.next()) {
            }
        }
        const QSqlError error = query.lastError();
        query.finish();
        if (error.isValid())
            Fail(error);
    }
}

namespace {

[[noreturn]] void FailNative(sqlite3* db)
{
    QString text = QString::fromUtf8(sqlite3_errmsg(db)).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Nieznany błąd bazy danych.");
    throw TImportError(EscapeHtml(text));
}

QVariant NativeValue(sqlite3_stmt* statement, int column)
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

} // namespace

void TDbQuery::TImpl::RunNative(TStatementEntry& entry, sqlite3* db, bool open)
{
    if (!entry.Native) {
        const QByteArray text = entry.Text.toUtf8();
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, &tail) != SQLITE_OK) {
            sqlite3_finalize(statement);
            FailNative(db);
        }
        if (!statement) // white space or a comment only
            throw TImportError(QStringLiteral("Puste polecenie SQL."));
        // SQLite prepares the first statement of a text only: refuse to drop the rest silently.
        for (const char* p = tail; p && p < text.constData() + text.size(); ++p) {
            if (*p != ';' && !QChar::isSpace(uchar(*p))) {
                sqlite3_finalize(statement);
                throw TImportError(QStringLiteral("Polecenie SQL zawiera więcej niż jedną instrukcję."));
            }
        }
        entry.Native = statement;
        entry.Columns.clear();
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            entry.Columns.append(QString::fromUtf8(sqlite3_column_name(statement, i)));
        entry.ColumnsKnown = true;
    }
    sqlite3_stmt* statement = entry.Native;
    for (TParamValue& value : Values) {
        if (value.Set && !value.IsInteger)
            EncodeUtf8(value.Text, value.Utf8);
    }
    // Every marker is bound before each step, and the texts stay in Values until the statement
    // has been reset, so SQLite may read them in place.
    for (int i = 0; i < entry.Markers.size(); ++i) {
        const TParamValue& value = Values[size_t(entry.Markers[i])];
        int rc;
        if (value.IsInteger)
            rc = sqlite3_bind_int(statement, i + 1, value.Integer);
        else // an empty text is bound as an empty string (a non-null pointer), never NULL
            rc = sqlite3_bind_text(statement, i + 1, value.Utf8.c_str(), int(value.Utf8.size()),
                                   SQLITE_STATIC);
        if (rc != SQLITE_OK)
            FailNative(db);
    }
    // The whole result is read and the statement reset before anything else runs.
    int count = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (open && count == 0) {
            const int columns = sqlite3_column_count(statement);
            FirstRow.reserve(size_t(columns));
            for (int i = 0; i < columns; ++i)
                FirstRow.push_back(NativeValue(statement, i));
        }
        ++count;
    }
    if (rc != SQLITE_DONE) {
        // The message first: resetting keeps it, but let nothing else run in between.
        const QString message = EscapeHtml(QString::fromUtf8(sqlite3_errmsg(db)).trimmed());
        sqlite3_reset(statement);
        throw TImportError(message.isEmpty() ? QStringLiteral("Nieznany błąd bazy danych.") : message);
    }
    sqlite3_reset(statement);
    if (open) {
        RecordCount = count;
        Columns = entry.Columns;
        Active = true;
    } else {
        RowsAffected = sqlite3_changes(db);
    }
}

TDbQuery::TDbQuery(TDbConnection* connection) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Connection = connection;
}

TDbQuery::~TDbQuery() = default;

void TDbQuery::SetConnection(TDbConnection* connection)
{
    FImpl->Connection = connection;
    FImpl->Reset();
}

void TDbQuery::SetSQL(const QString& text)
{
    FImpl->Sql = text;
    FImpl->Reset();
}

QString TDbQuery::SQL() const
{
    return FImpl->Sql;
}

void TDbQuery::SetParamAsString(const QString& name, const QString& value)
{
    const int index = FImpl->ParamIndex(name);
    TParamValue& param = FImpl->Values[size_t(index)];
    param.Set = true;
    param.IsInteger = false;
    param.Text = value;
}

void TDbQuery::SetParamAsInteger(const QString& name, qint32 value)
{
    const int index = FImpl->ParamIndex(name);
    TParamValue& param = FImpl->Values[size_t(index)];
    param.Set = true;
    param.IsInteger = true;
    param.Integer = value;
    param.Text.clear();
}

void TDbQuery::Open()
{
    FImpl->Run(true);
}

void TDbQuery::Execute()
{
    FImpl->Run(false);
}

int TDbQuery::RecordCount() const
{
    return FImpl->Active ? FImpl->RecordCount : 0;
}

qint32 TDbQuery::FieldAsInteger(const QString& name) const
{
    const int index = FImpl->ColumnIndex(name);
    if (FImpl->RecordCount == 0)
        return 0;
    return ToInt32(FImpl->FirstRow[size_t(index)]);
}

qint32 TDbQuery::FieldAsInteger(int index) const
{
    if (!FImpl->Active)
        throw TImportError(QStringLiteral("Zapytanie nie zostało otwarte."));
    if (index < 0 || index >= FImpl->Columns.size())
        throw TImportError(QStringLiteral("Wynik zapytania nie ma kolumny nr %1.").arg(index));
    if (FImpl->RecordCount == 0)
        return 0;
    return ToInt32(FImpl->FirstRow[size_t(index)]);
}

int TDbQuery::RowsAffected() const
{
    return FImpl->RowsAffected;
}
