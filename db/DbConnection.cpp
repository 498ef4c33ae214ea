/*
 * Runs SQL for the import over one of two engines, embedded SQLite or ODBC. TDbConnection collects
 * settings, which take effect at Connect, and then owns the engine, the transaction state and a
 * cache of prepared statements. TDbQuery borrows its statement from that cache, binds parameters
 * by name and keeps the counts and first row of the last run. The usual order is settings,
 * Connect, SetSQL, parameters, then Open or Execute. A generation number shared by both sides
 * tells a query when its borrowed statement is gone. Failures are raised as TImportError.
 */
#include "db/DbConnection.h"

#include "base/Html.h"
#include "base/ImportError.h"
#include "db/ConnectionString.h"
#include "db/DbEngine.h"
#include "db/SqlText.h"
#include "db/SqliteSchema.h"

#include <QSqlError>
#include <atomic>
#include <limits>
#include <unordered_map>

namespace {

// Qt's connection names are shared by the whole process, so each Connect takes a fresh number. It
// is atomic because connections may be opened from several threads.
std::atomic<quint64> ConnectionCounter{0};

// Statements kept prepared per connection; a connection that sees more distinct texts than
// this starts its cache afresh.
constexpr size_t MaxCachedStatements = 512;

const QLatin1String SqlitePrefix("sqlite:");

// The client's or server's message of a failure, escaped for the log.
QString MessageOf(const QSqlError& error)
{
    // The database's own text is preferred, then the driver's, then a general sentence. The first
    // two come from outside and are escaped; the last is a fixed text.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text.isEmpty() ? UnknownDatabaseError() : EscapeHtml(text);
}

// Reads a result value as a 32-bit integer. NULL gives 0 and a fraction is cut off, so 2.9 gives 2
// and -2.9 gives -2. A value that is no number or does not fit in 32 bits throws, it is never
// wrapped.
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
        // The largest qint64 rounds up to 2^63 as a double, which no longer fits, so the
        // comparison is strict. NaN fails both comparisons. Without the test the cast below would
        // be undefined for such values.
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
            // For "12.0" the direct conversion fails, the dot is at 2, the rest is digits, and
            // "12" gives 12. "12.x" and ".5" leave ok false and are refused below.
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

// One statement text of a connection, parsed, mapped for the connection's dialect and
// prepared once by its engine.
struct TStatementEntry
{
    QStringList Names; // distinct parameter names
    std::unique_ptr<TDbStatement> Prepared;
};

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
        // Texts of up to 64 characters are hashed whole, so the two parts of a longer one never
        // overlap: at 65 they are 0 to 31 and 33 to 64.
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
        // The full comparison is still needed as a last step, since the same text may stand in two
        // different buffers.
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    }
};

// Runs one statement on the engine; the first column of its first row when `open`.
qint32 RunOnEngine(TDbEngine& engine, const QString& text, bool open = false)
{
    TStatementResult result;
    // The statement is not cached; it lives only for this line, and what it found is kept in
    // result.
    engine.Prepare(text, {})->Run({}, open, result);
    return result.FirstRow.empty() ? 0 : ToInt32(result.FirstRow.front());
}

// An SQLite database without tables gets the CRM's schema. Two runs may open the same new
// file at once: the first to take the write lock creates the tables, the other finds them.
void CreateSqliteSchemaIfNew(TDbEngine& engine)
{
    // sqlite_master lists indexes, views and triggers as well as tables, so a file holding any
    // such object is left as it is. This first count takes no write lock, which spares runs on an
    // existing database from waiting for one.
    const QString countTables = QStringLiteral("SELECT count(*) FROM sqlite_master");
    if (RunOnEngine(engine, countTables, true) > 0)
        return;
    // IMMEDIATE takes the write lock now. A plain BEGIN would take it only at the first write, and
    // two runs could both count 0.
    RunOnEngine(engine, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // Counted again because another run may have created the tables while this one waited for
        // the lock.
        if (RunOnEngine(engine, countTables, true) == 0) {
            for (const QString& statement : SqliteSchemaStatements())
                RunOnEngine(engine, statement);
        }
        RunOnEngine(engine, QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            RunOnEngine(engine, QStringLiteral("ROLLBACK"));
        } catch (const TImportError&) {
            // The first error is the one to report.
        }
        throw;
    }
}

} // namespace

// Holds the settings first and the state of the open connection after them. Connect reads the
// settings, so changing one while open has no effect until the next Connect. A non-empty RawOdbc
// replaces the separate settings. Whether the connection is open is judged by Name alone.
struct TDbConnection::TImpl
{
    TAuthentication Authentication = TAuthentication::auServer;
    QString Server;
    QString Username;
    QString Password;
    QString Database;
    QString Driver = QStringLiteral("FreeTDS");
    QString Encryption;
    QString RawOdbc;
    TSqlDialect RawDialect = TSqlDialect::SqlServer;

    QString Name;    // of the connection; empty when closed
    QSqlDatabase Db; // Qt's QSQLITE connection, for the embedded engine
    std::unique_ptr<TDbEngine> Engine;
    bool InTransaction = false;
    TSqlDialect Dialect = TSqlDialect::SqlServer;
    std::unordered_map<QString, std::unique_ptr<TStatementEntry>, TStatementTextHash, TStatementTextEqual>
        Cache;
    quint64 Generation = 1; // changes whenever cached entries go away

    TStatementEntry& Statement(const QString& sql);
    void ClearCache();
    void RequireOpen() const;
};

void TDbConnection::TImpl::RequireOpen() const
{
    if (Name.isEmpty())
        throw TImportError(QStringLiteral("Brak połączenia z bazą danych."));
}

// Queries hold plain pointers to cached entries. Clearing and counting up must stay together, or a
// query would go on using an entry that no longer exists.
void TDbConnection::TImpl::ClearCache()
{
    Cache.clear();
    ++Generation;
}

// Finds or prepares the statement for a text. The key is the text as the caller wrote it, with
// named parameters, so a hit skips both the parsing and the dialect mapping.
TStatementEntry& TDbConnection::TImpl::Statement(const QString& sql)
{
    RequireOpen();
    const auto found = Cache.find(sql);
    if (found != Cache.end())
        return *found->second;
    // The cache is dropped whole, not entry by entry: the 513th distinct text clears 512 entries
    // and starts again with one.
    if (Cache.size() >= MaxCachedStatements)
        ClearCache();
    // Names are turned into positional markers first, and the SQLite mapping works on that result.
    // An entry is stored only after Prepare has succeeded, so a failing text leaves nothing
    // behind.
    TPositionalStatement positional = ToPositionalStatement(sql);
    auto entry = std::make_unique<TStatementEntry>();
    const QString text = Dialect == TSqlDialect::Sqlite ? MapToSqlite(positional.Text) : positional.Text;
    entry->Prepared = Engine->Prepare(text, positional.NameOfMarker);
    entry->Names = std::move(positional.Names);
    // The reference is taken before the pointer is moved. The entry itself is on the heap and
    // keeps its address when the map grows.
    TStatementEntry& result = *entry;
    Cache.emplace(sql, std::move(entry));
    return result;
}

TDbConnection::TDbConnection() : FImpl(std::make_unique<TImpl>())
{
    // The machine's choice of SQL Server driver and login encryption, for both front ends.
    const QString driver = qEnvironmentVariable("VERLOMANT_ODBC_DRIVER");
    if (!driver.isEmpty())
        FImpl->Driver = driver;
    FImpl->Encryption = qEnvironmentVariable("VERLOMANT_ODBC_ENCRYPTION");
}

// A transaction still open at this point is rolled back by Disconnect, not committed.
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

void TDbConnection::SetOdbcEncryption(const QString& encryption)
{
    FImpl->Encryption = encryption;
}

// A non-empty string is used as given and takes precedence over a "sqlite:" server too. The
// dialect has to come with it, as it is not derived from the string. An empty string goes back to
// the separate settings.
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

QString TDbConnection::OdbcEncryption() const
{
    return FImpl->Encryption;
}

QString TDbConnection::OdbcConnectionString() const
{
    return FImpl->RawOdbc;
}

// Opens the engine the settings ask for. On an open connection it does nothing, even if settings
// have changed since; call Disconnect first to apply them. If it throws, the connection is closed
// again and can be retried.
void TDbConnection::Connect()
{
    TImpl& d = *FImpl;
    if (!d.Name.isEmpty())
        return;
    const bool sqlite = d.RawOdbc.isEmpty() && d.Server.startsWith(SqlitePrefix, Qt::CaseInsensitive);
    d.Dialect = sqlite ? TSqlDialect::Sqlite : (d.RawOdbc.isEmpty() ? TSqlDialect::SqlServer : d.RawDialect);
    const QString name = QStringLiteral("verlomant-db-%1").arg(++ConnectionCounter);
    if (sqlite) {
        const QString path = d.Server.mid(SqlitePrefix.size());
        if (path.trimmed().isEmpty())
            throw TImportError(
                QStringLiteral("Nie podano ścieżki pliku bazy danych SQLite (sqlite:ŚCIEŻKA)."));
        const QString driver = QStringLiteral("QSQLITE");
        if (!QSqlDatabase::isDriverAvailable(driver))
            throw TImportError(QStringLiteral("Sterownik Qt %1 nie jest zainstalowany.").arg(driver));
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setDatabaseName(path);
        if (!db.open()) {
            const QString message = MessageOf(db.lastError());
            // removeDatabase expects no handle to the connection to be left, so db is emptied
            // first. The message is taken before that, while the error is still at hand.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw TImportError(message);
        }
        d.Db = db;
    }
    // From here on the connection counts as open. It must be set before the try block, because
    // Disconnect returns at once on an empty name and would then clean up nothing.
    d.Name = name;
    d.InTransaction = false;
    ++d.Generation;
    try {
        if (sqlite) {
            d.Engine = MakeSqliteEngine(d.Db);
        } else {
            const QString connectionString =
                d.RawOdbc.isEmpty()
                    ? BuildOdbcConnectionString({d.Authentication, d.Server, d.Username, d.Password,
                                                 d.Database, d.Driver, d.Encryption})
                    : d.RawOdbc;
            try {
                d.Engine = ConnectOdbcEngine(connectionString, d.Dialect);
            } catch (const TImportError& error) {
                // The driver says only that it could not connect; the likely reason goes with it.
                if (d.RawOdbc.isEmpty() && IsFreeTdsDriver(d.Driver) &&
                    d.Encryption.trimmed().compare(QLatin1String("require"), Qt::CaseInsensitive) == 0)
                    throw TImportError(error.Message() +
                                       QStringLiteral(" (Wymagane jest szyfrowanie logowania, "
                                                      "VERLOMANT_ODBC_ENCRYPTION=require: serwer bez TLS "
                                                      "zostaje odrzucony.)"));
                throw;
            }
        }
        // Runs inside the try block, so a schema that cannot be created closes the connection as
        // well.
        if (d.Dialect == TSqlDialect::Sqlite)
            CreateSqliteSchemaIfNew(*d.Engine);
    } catch (...) {
        Disconnect();
        throw;
    }
}

// Closes in reverse order of building: statements, transaction, engine, Qt connection, name. The
// settings stay, so Connect can be called again. Calling it on a closed connection does nothing.
void TDbConnection::Disconnect()
{
    TImpl& d = *FImpl;
    if (d.Name.isEmpty())
        return;
    // The prepared statements were made by the engine and must go before it does.
    d.ClearCache();
    if (d.InTransaction && d.Engine) {
        d.InTransaction = false;
        try {
            d.Engine->Rollback();
        } catch (const TImportError&) {
            // Closing the connection ends the transaction on the server all the same.
        }
    }
    // The SQLite engine was built on d.Db, so it is released before that connection is closed.
    d.Engine.reset();
    // Db is filled only for SQLite; with ODBC there is no Qt connection to remove.
    if (d.Db.isValid()) {
        d.Db.close();
        d.Db = QSqlDatabase();
        QSqlDatabase::removeDatabase(d.Name);
    }
    // Cleared last, since removeDatabase still needs the name.
    d.Name.clear();
}

bool TDbConnection::Connected() const
{
    return !FImpl->Name.isEmpty();
}

// Connect sets this and Disconnect leaves it. Before the first Connect it is SqlServer, whatever
// server has been set.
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
    // The flag follows the call, so a start that throws leaves the connection outside a
    // transaction.
    d.Engine->StartTransaction();
    d.InTransaction = true;
}

void TDbConnection::Commit()
{
    TImpl& d = *FImpl;
    d.RequireOpen();
    if (!d.InTransaction)
        throw TImportError(QStringLiteral("Brak rozpoczętej transakcji."));
    d.Engine->Commit(); // on failure still in the transaction: a rollback or the release undoes it
    d.InTransaction = false;
}

void TDbConnection::Rollback()
{
    TImpl& d = *FImpl;
    d.RequireOpen();
    if (!d.InTransaction)
        throw TImportError(QStringLiteral("Brak rozpoczętej transakcji."));
    // The flag is cleared before the call, unlike in Commit: if the engine's rollback throws,
    // Disconnect does not try a second one.
    d.InTransaction = false;
    d.Engine->Rollback();
}

bool TDbConnection::InTransaction() const
{
    return FImpl->InTransaction;
}

// The state of one query. Entry is borrowed from the connection's cache and may be used only while
// Generation equals the connection's. Values runs parallel to Entry->Names, so index i means the
// same parameter in both.
struct TDbQuery::TImpl
{
    TDbConnection* Connection = nullptr;
    QString Sql;
    TStatementEntry* Entry = nullptr;
    quint64 Generation = 0;
    std::vector<TParamValue> Values; // by parameter name, as the entry lists them

    bool Active = false;
    TStatementResult Result;

    void Reset();
    TStatementEntry& Statement();
    int ParamIndex(const QString& name);
    int ColumnIndex(const QString& name);
    void Run(bool open);
};

// Forgets statement, parameter values and result together, since none of them fits a new text or
// connection.
void TDbQuery::TImpl::Reset()
{
    Entry = nullptr;
    Values.clear();
    Active = false;
    Result = TStatementResult();
}

TStatementEntry& TDbQuery::TImpl::Statement()
{
    if (!Connection)
        throw TImportError(QStringLiteral("Zapytanie nie jest powiązane z połączeniem z bazą danych."));
    TDbConnection::TImpl& connection = Connection->Impl();
    // The usual path: as long as the cache was not cleared, no lookup or hashing is needed.
    if (Entry && Generation == connection.Generation)
        return *Entry;
    Entry = &connection.Statement(Sql);
    Generation = connection.Generation;
    // After a cleared cache the same text yields the same names in the same order, so values
    // already set are kept. The sizes differ only on the first use after Reset.
    if (Values.size() != size_t(Entry->Names.size()))
        Values.assign(Entry->Names.size(), TParamValue());
    return *Entry;
}

// Finds a parameter's place in Values. It may prepare the statement to learn the names, so
// parameters can be set only on an open connection.
int TDbQuery::TImpl::ParamIndex(const QString& name)
{
    const TStatementEntry& entry = Statement();
    for (int i = 0; i < entry.Names.size(); ++i) {
        if (entry.Names[i] == name)
            return i;
    }
    // The exact spelling had its chance first, so names differing only in case can each be
    // reached; this pass accepts any case.
    for (int i = 0; i < entry.Names.size(); ++i) {
        if (entry.Names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw TImportError(QStringLiteral("Polecenie SQL nie ma parametru „%1”.").arg(EscapeHtml(name)));
}

// Works only after a successful Open. If two columns share a name, the first one is taken.
int TDbQuery::TImpl::ColumnIndex(const QString& name)
{
    if (!Active)
        throw TImportError(QStringLiteral("Zapytanie nie zostało otwarte."));
    for (int i = 0; i < Result.Columns.size(); ++i) {
        if (Result.Columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw TImportError(QStringLiteral("Wynik zapytania nie ma kolumny „%1”.").arg(EscapeHtml(name)));
}

void TDbQuery::TImpl::Run(bool open)
{
    // The old result is dropped before anything can throw, so a failed run cannot leave the
    // previous row readable.
    Active = false;
    Result.RecordCount = 0;
    Result.FirstRow.clear();
    Result.RowsAffected = 0;
    TStatementEntry& entry = Statement();
    // An unset parameter stops the run before the engine is called. Values stay set afterwards, so
    // a repeated run needs only those that change.
    for (int i = 0; i < entry.Names.size(); ++i) {
        if (!Values[size_t(i)].Set)
            throw TImportError(
                QStringLiteral("Nie ustawiono wartości parametru „%1”.").arg(EscapeHtml(entry.Names[i])));
    }
    entry.Prepared->Run(Values, open, Result);
    // After Execute this is false: RecordCount then gives 0 and reading a field throws.
    Active = open;
}

TDbQuery::TDbQuery(TDbConnection* connection) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Connection = connection;
}

TDbQuery::~TDbQuery() = default;

void TDbQuery::SetConnection(TDbConnection* connection)
{
    FImpl->Connection = connection;
    // Each connection counts its generations from 1, so the old number could match the new
    // connection by chance. Emptying Entry here rules that out.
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
    // This must come first, as it may fill Values; the reference below is then taken from the
    // final vector.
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
    // Rows count only after Open; a query that was never opened or has failed reports 0 without
    // throwing.
    return FImpl->Active ? FImpl->Result.RecordCount : 0;
}

// No row and NULL both give 0, so check RecordCount where the difference matters. The name is
// looked up first, so an unknown column throws even on an empty result.
qint32 TDbQuery::FieldAsInteger(const QString& name) const
{
    const int index = FImpl->ColumnIndex(name);
    if (FImpl->Result.RecordCount == 0)
        return 0;
    return ToInt32(FImpl->Result.FirstRow[size_t(index)]);
}

qint32 TDbQuery::FieldAsInteger(int index) const
{
    if (!FImpl->Active)
        throw TImportError(QStringLiteral("Zapytanie nie zostało otwarte."));
    // The index starts at 0: with two columns, 0 and 1 are valid and 2 throws.
    if (index < 0 || index >= FImpl->Result.Columns.size())
        throw TImportError(QStringLiteral("Wynik zapytania nie ma kolumny nr %1.").arg(index));
    if (FImpl->Result.RecordCount == 0)
        return 0;
    return ToInt32(FImpl->Result.FirstRow[size_t(index)]);
}

int TDbQuery::RowsAffected() const
{
    // Not tied to Active, as it is meant to be read after Execute.
    return FImpl->Result.RowsAffected;
}

QString UnknownDatabaseError()
{
    return QStringLiteral("Nieznany błąd bazy danych.");
}

// Replaces what out held with text in UTF-8. It writes into a buffer sized for the worst case and
// cuts it at the end, so the loop needs no bounds checks.
void EncodeUtf8(QStringView text, std::string& out)
{
    const qsizetype n = text.size();
    // One unit takes up to 3 bytes, and a surrogate pair takes 4 where 6 are reserved.
    out.resize(size_t(n) * 3); // the most that UTF-16 code units can take in UTF-8
    char* p = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        // A pair makes one character: D83D DE00 becomes U+1F600, and the extra step of i skips its
        // second half. The bound keeps a high surrogate at the end from reading past the text.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // Half a pair has no valid UTF-8 form, so the replacement character U+FFFD is written
            // for it.
            c = 0xFFFD;
        }
        // The branches write the leading bytes and the line after them writes the last one. U+0142
        // gives C5 here and 82 there; U+20AC gives E2 82 and then AC.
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
    // "Zł" reserves 6 bytes and fills 3 (5A C5 82), so the other 3 are cut off.
    out.resize(size_t(p - out.data()));
}
