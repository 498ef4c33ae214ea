// The ODBC engine: the connection and its statements driven through the ODBC API itself. Qt's
// ODBC driver binds every text as 8-bit character data, which the FreeTDS driver converts to
// the server's code page (failing on any character outside it), and on connecting it runs a
// statement on a server cursor; here a SQL Server gets every text as NVARCHAR, lossless, and
// nothing is sent that the import did not ask for.
//
// Per statement: one SQLPrepareW (FreeTDS sends it with the first execution, as sp_prepexec),
// parameters bound once into buffers that the runs reuse (a text longer than the bound buffer
// rebinds its marker), then per run one SQLExecute, every result read whole and the cursor
// closed. A statement without parameters goes as a plain batch each time. Cursors are the
// default forward-only, read-only ones, so no server cursor is ever opened.

#include "base/Html.h"
#include "base/ImportError.h"
#include "db/DbEngine.h"

#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

// Texts up to this many UTF-16 units go as NVARCHAR(4000) (VARCHAR(8000) when 8-bit), so the
// declaration of a prepared statement stays the same from run to run; longer ones as
// NVARCHAR(MAX).
constexpr SQLULEN ShortTextUnits = 4000;

constexpr SQLULEN LoginTimeoutSeconds = 15;

bool Succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

QString Decode(const SQLWCHAR* text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

QString Decode(const SQLCHAR* text, qsizetype length)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text), length);
}

struct TDiagRecord
{
    QString State;
    QString Text;
};

// One diagnostic record of a handle, its message of any length, through SQLGetDiagRecW or
// SQLGetDiagRec (TChar SQLWCHAR or SQLCHAR); none past the last record.
template <typename TChar, typename TGetDiagRec>
std::optional<TDiagRecord> ReadDiagRecord(TGetDiagRec getDiagRec, SQLSMALLINT handleType, SQLHANDLE handle,
                                          SQLSMALLINT record)
{
    TChar state[6] = {};
    std::vector<TChar> message(1024);
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    auto get = [&] {
        return getDiagRec(handleType, handle, record, state, &native, message.data(),
                          SQLSMALLINT(message.size()), &length);
    };
    SQLRETURN rc = get();
    if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(message.size())) {
        message.resize(size_t(length) + 1);
        rc = get();
    }
    if (!Succeeded(rc))
        return std::nullopt;
    return TDiagRecord{Decode(state, 5),
                       Decode(message.data(), qMin<qsizetype>(length, qsizetype(message.size()) - 1))};
}

// The messages of a handle's diagnostic records, escaped for the log: the errors, or the
// warnings when there is no error.
QString DiagnosticMessage(SQLSMALLINT handleType, SQLHANDLE handle, bool wide)
{
    QStringList errors;
    QStringList warnings;
    for (SQLSMALLINT record = 1;; ++record) {
        const std::optional<TDiagRecord> diagnostic =
            wide ? ReadDiagRecord<SQLWCHAR>(SQLGetDiagRecW, handleType, handle, record)
                 : ReadDiagRecord<SQLCHAR>(SQLGetDiagRec, handleType, handle, record);
        if (!diagnostic)
            break;
        const QString text = diagnostic->Text.trimmed();
        if (!text.isEmpty() && !errors.contains(text) && !warnings.contains(text))
            (diagnostic->State.startsWith(QLatin1String("01")) ? warnings : errors).append(text);
    }
    const QString text = (errors.isEmpty() ? warnings : errors).join(u' ');
    return text.isEmpty() ? UnknownDatabaseError() : EscapeHtml(text);
}

// The bound storage of one "?" marker.
struct TBoundParam
{
    enum class TKind
    {
        None,
        Integer,
        ShortText,
        LongText
    };
    TKind Kind = TKind::None;
    SQLINTEGER Integer = 0;
    std::vector<char16_t> Wide; // UTF-16 text, for a wide connection
    std::string Narrow;         // UTF-8 text, for an 8-bit connection
    SQLULEN ColumnSize = 0;     // as declared to the driver
    const void* BoundAt = nullptr;
    SQLLEN Indicator = 0;
};

class TOdbcStatement final : public TDbStatement
{
public:
    TOdbcStatement(SQLHDBC connection, bool wide, const QString& text, const QList<int>& markers)
        : FWide(wide), FText(text), FMarkers(markers), FParams(size_t(markers.size()))
    {
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection, &FStatement)))
            throw TImportError(DiagnosticMessage(SQL_HANDLE_DBC, connection, wide));
        // The default cursor, said explicitly: any other makes FreeTDS open a server cursor.
        SQLSetStmtAttr(FStatement, SQL_ATTR_CURSOR_TYPE, SQLPOINTER(SQL_CURSOR_FORWARD_ONLY), 0);
        SQLSetStmtAttr(FStatement, SQL_ATTR_CONCURRENCY, SQLPOINTER(SQL_CONCUR_READ_ONLY), 0);
        if (!FMarkers.isEmpty()) {
            try {
                Prepare();
            } catch (...) {
                SQLFreeHandle(SQL_HANDLE_STMT, FStatement);
                throw;
            }
        }
    }

    ~TOdbcStatement() override { SQLFreeHandle(SQL_HANDLE_STMT, FStatement); }

    void Run(const std::vector<TParamValue>& values, bool open, TStatementResult& result) override
    {
        if (FPrepareAgain)
            Prepare();
        for (int i = 0; i < FMarkers.size(); ++i)
            Bind(i, values[size_t(FMarkers[i])]);
        SQLRETURN rc;
        if (FMarkers.isEmpty()) {
            if (FWide) {
                rc = SQLExecDirectW(FStatement, WideText(FText), SQLINTEGER(FText.size()));
            } else {
                const QByteArray utf8 = FText.toUtf8();
                rc = SQLExecDirect(FStatement, (SQLCHAR*)utf8.constData(), SQLINTEGER(utf8.size()));
            }
        } else {
            rc = SQLExecute(FStatement);
        }
        if (!Succeeded(rc) && rc != SQL_NO_DATA) {
            // The first execution of a prepared statement carries its preparation (FreeTDS sends
            // sp_prepexec); when it fails, the server's handle may never have come back, so the
            // statement is prepared afresh before its next run.
            FPrepareAgain = !FMarkers.isEmpty();
            FailAndClose();
        }
        try {
            if (open)
                ReadFirstResult(result);
            else
                result.RowsAffected = RowCount();
            DrainResults();
        } catch (...) {
            SQLFreeStmt(FStatement, SQL_CLOSE);
            throw;
        }
        SQLFreeStmt(FStatement, SQL_CLOSE);
    }

private:
    static SQLWCHAR* WideText(const QString& text)
    {
        return const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.utf16()));
    }

    QString Diagnostic() const { return DiagnosticMessage(SQL_HANDLE_STMT, FStatement, FWide); }

    void Prepare()
    {
        SQLRETURN rc;
        if (FWide) {
            rc = SQLPrepareW(FStatement, WideText(FText), SQLINTEGER(FText.size()));
        } else {
            const QByteArray utf8 = FText.toUtf8();
            rc = SQLPrepare(FStatement, (SQLCHAR*)utf8.constData(), SQLINTEGER(utf8.size()));
        }
        if (!Succeeded(rc))
            throw TImportError(Diagnostic());
        FPrepareAgain = false;
    }

    [[noreturn]] void FailAndClose()
    {
        const QString message = Diagnostic();
        SQLFreeStmt(FStatement, SQL_CLOSE);
        throw TImportError(message);
    }

    // Copies the value into the marker's buffer, binding the buffer again only when its kind,
    // place or declared size changed.
    void Bind(int index, const TParamValue& value)
    {
        TBoundParam& param = FParams[size_t(index)];
        TBoundParam::TKind kind;
        SQLULEN columnSize = 0;
        const void* data;
        SQLLEN bufferBytes;
        if (value.IsInteger) {
            kind = TBoundParam::TKind::Integer;
            param.Integer = value.Integer;
            param.Indicator = 0;
            data = &param.Integer;
            bufferBytes = 0;
        } else if (FWide) {
            // An unpaired surrogate cannot travel as UTF-16 to the server's storage: U+FFFD.
            const qsizetype n = value.Text.size();
            const char16_t* text = reinterpret_cast<const char16_t*>(value.Text.utf16());
            if (param.Wide.size() < size_t(n) + 1)
                param.Wide.resize(std::max<size_t>(size_t(n) + 1, ShortTextUnits + 1));
            for (qsizetype i = 0; i < n; ++i) {
                char16_t c = text[i];
                if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1])) {
                    param.Wide[size_t(i)] = c;
                    param.Wide[size_t(i) + 1] = text[i + 1];
                    ++i;
                    continue;
                }
                param.Wide[size_t(i)] = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            }
            param.Wide[size_t(n)] = 0;
            param.Indicator = SQLLEN(n) * SQLLEN(sizeof(char16_t));
            kind =
                SQLULEN(n) <= ShortTextUnits ? TBoundParam::TKind::ShortText : TBoundParam::TKind::LongText;
            columnSize =
                kind == TBoundParam::TKind::ShortText ? ShortTextUnits : SQLULEN(param.Wide.size() - 1);
            data = param.Wide.data();
            bufferBytes = SQLLEN(param.Wide.size() * sizeof(char16_t));
        } else {
            param.Narrow.reserve(2 * ShortTextUnits + 1);
            EncodeUtf8(value.Text, param.Narrow);
            param.Indicator = SQLLEN(param.Narrow.size());
            kind = param.Narrow.size() <= 2 * ShortTextUnits ? TBoundParam::TKind::ShortText
                                                             : TBoundParam::TKind::LongText;
            columnSize =
                kind == TBoundParam::TKind::ShortText ? 2 * ShortTextUnits : SQLULEN(param.Narrow.capacity());
            data = param.Narrow.c_str();
            bufferBytes = SQLLEN(param.Narrow.capacity());
        }
        if (param.Kind == kind && param.BoundAt == data && param.ColumnSize == columnSize)
            return;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        switch (kind) {
        case TBoundParam::TKind::Integer:
            cType = SQL_C_SLONG;
            sqlType = SQL_INTEGER;
            break;
        case TBoundParam::TKind::ShortText:
            cType = FWide ? SQL_C_WCHAR : SQL_C_CHAR;
            sqlType = FWide ? SQL_WVARCHAR : SQL_VARCHAR;
            break;
        default:
            cType = FWide ? SQL_C_WCHAR : SQL_C_CHAR;
            sqlType = FWide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
            break;
        }
        const SQLRETURN rc =
            SQLBindParameter(FStatement, SQLUSMALLINT(index + 1), SQL_PARAM_INPUT, cType, sqlType, columnSize,
                             0, const_cast<void*>(data), bufferBytes, &param.Indicator);
        if (!Succeeded(rc))
            throw TImportError(Diagnostic());
        param.Kind = kind;
        param.BoundAt = data;
        param.ColumnSize = columnSize;
    }

    SQLSMALLINT ColumnCount()
    {
        SQLSMALLINT columns = 0;
        if (!Succeeded(SQLNumResultCols(FStatement, &columns)))
            throw TImportError(Diagnostic());
        return columns;
    }

    int RowCount()
    {
        SQLLEN rows = 0;
        if (!Succeeded(SQLRowCount(FStatement, &rows)))
            throw TImportError(Diagnostic());
        return rows < 0 ? 0 : int(rows);
    }

    // Moves to the next result; false when there is none.
    bool NextResult()
    {
        const SQLRETURN rc = SQLMoreResults(FStatement);
        if (rc == SQL_NO_DATA)
            return false;
        if (!Succeeded(rc))
            throw TImportError(Diagnostic());
        return true;
    }

    // Fetches the current result's rows to the end; the number of rows.
    int SkipRows(int alreadyFetched = 0)
    {
        int count = alreadyFetched;
        for (;;) {
            const SQLRETURN rc = SQLFetch(FStatement);
            if (rc == SQL_NO_DATA)
                return count;
            if (!Succeeded(rc))
                throw TImportError(Diagnostic());
            ++count;
        }
    }

    void ReadFirstResult(TStatementResult& result)
    {
        // Row counts of statements before the SELECT come as results without columns.
        SQLSMALLINT columns = ColumnCount();
        while (columns == 0) {
            if (!NextResult())
                return; // no row-returning result at all: no rows
            columns = ColumnCount();
        }
        if (FColumns.isEmpty())
            FColumns = ColumnNames(columns);
        result.Columns = FColumns;
        const SQLRETURN rc = SQLFetch(FStatement);
        if (rc == SQL_NO_DATA)
            return;
        if (!Succeeded(rc))
            throw TImportError(Diagnostic());
        result.FirstRow.reserve(size_t(columns));
        for (SQLSMALLINT column = 1; column <= columns; ++column)
            result.FirstRow.push_back(TextValue(column));
        result.RecordCount = SkipRows(1);
    }

    QStringList ColumnNames(SQLSMALLINT columns)
    {
        QStringList names;
        for (SQLSMALLINT column = 1; column <= columns; ++column) {
            SQLSMALLINT length = 0;
            if (FWide) {
                SQLWCHAR name[256] = {};
                if (!Succeeded(SQLColAttributeW(FStatement, SQLUSMALLINT(column), SQL_DESC_LABEL, name,
                                                sizeof(name), &length, nullptr)))
                    throw TImportError(Diagnostic());
                names.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(name),
                                                qMin<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 255)));
            } else {
                SQLCHAR name[512] = {};
                if (!Succeeded(SQLColAttribute(FStatement, SQLUSMALLINT(column), SQL_DESC_LABEL, name,
                                               sizeof(name), &length, nullptr)))
                    throw TImportError(Diagnostic());
                names.append(
                    QString::fromUtf8(reinterpret_cast<const char*>(name), qMin<qsizetype>(length, 511)));
            }
        }
        return names;
    }

    // A column of the current row as text (NULL: an invalid QVariant); numbers of any SQL type
    // arrive as their decimal text.
    QVariant TextValue(SQLSMALLINT column)
    {
        const SQLSMALLINT cType = FWide ? SQL_C_WCHAR : SQL_C_CHAR;
        const size_t unit = FWide ? sizeof(char16_t) : 1;
        QByteArray bytes;
        char chunk[1024];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                SQLGetData(FStatement, SQLUSMALLINT(column), cType, chunk, sizeof(chunk), &indicator);
            if (rc == SQL_NO_DATA)
                break;
            if (!Succeeded(rc))
                throw TImportError(Diagnostic());
            if (indicator == SQL_NULL_DATA)
                return QVariant();
            // A piece that did not fit fills the buffer less its terminating character.
            const bool more = indicator == SQL_NO_TOTAL || size_t(indicator) >= sizeof(chunk) - unit + 1;
            const size_t got = more ? sizeof(chunk) - unit : size_t(indicator);
            bytes.append(chunk, qsizetype(got - got % unit));
            if (!more)
                break;
        }
        if (FWide)
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                      bytes.size() / qsizetype(sizeof(char16_t)));
        return QString::fromUtf8(bytes);
    }

    // A procedure or trigger may send further results (row counts, rows, an error raised after
    // its first statement): all are read, so no error goes unseen.
    void DrainResults()
    {
        while (NextResult()) {
            if (ColumnCount() > 0)
                SkipRows();
        }
    }

    SQLHSTMT FStatement = SQL_NULL_HSTMT;
    bool FWide;
    QString FText;
    QList<int> FMarkers;
    std::vector<TBoundParam> FParams;
    QStringList FColumns;
    bool FPrepareAgain = false;
};

class TOdbcEngine final : public TDbEngine
{
public:
    explicit TOdbcEngine(TSqlDialect dialect) : FSqlServer(dialect == TSqlDialect::SqlServer) {}

    ~TOdbcEngine() override
    {
        if (FConnected)
            SQLDisconnect(FConnection);
        if (FConnection != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, FConnection);
        if (FEnvironment != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, FEnvironment);
    }

    // Connects without ever prompting; a server that accepts the connection and never answers
    // fails after the login time-out instead of hanging the run.
    void Connect(const QString& connectionString)
    {
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FEnvironment)) ||
            !Succeeded(SQLSetEnvAttr(FEnvironment, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0)) ||
            !Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, FEnvironment, &FConnection)))
            throw TImportError(QStringLiteral("Nie można przygotować połączenia ODBC (unixODBC)."));
        SQLSetConnectAttr(FConnection, SQL_ATTR_LOGIN_TIMEOUT, SQLPOINTER(LoginTimeoutSeconds), 0);
        SQLRETURN rc;
        if (FSqlServer) {
            rc = SQLDriverConnectW(
                FConnection, nullptr,
                const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(connectionString.utf16())),
                SQLSMALLINT(connectionString.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        } else {
            QByteArray utf8 = connectionString.toUtf8();
            rc = SQLDriverConnect(FConnection, nullptr, reinterpret_cast<SQLCHAR*>(utf8.data()),
                                  SQLSMALLINT(utf8.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
        if (!Succeeded(rc))
            throw TImportError(DiagnosticMessage(SQL_HANDLE_DBC, FConnection, FSqlServer));
        FConnected = true;
    }

    std::unique_ptr<TDbStatement> Prepare(const QString& text, const QList<int>& markers) override
    {
        return std::make_unique<TOdbcStatement>(FConnection, FSqlServer, text, markers);
    }

    // On SQL Server the transaction is T-SQL's own: the driver stays in autocommit mode and
    // sends no transaction-manager requests, and a rollback after an error that already ended
    // the transaction (a trigger's ROLLBACK, XACT_ABORT) finds nothing to undo.
    void StartTransaction() override
    {
        if (FSqlServer)
            Exec(QStringLiteral("BEGIN TRANSACTION"));
        else
            SetAutocommit(false);
    }

    void Commit() override
    {
        if (FSqlServer) {
            Exec(QStringLiteral("COMMIT TRANSACTION"));
            return;
        }
        if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, FConnection, SQL_COMMIT)))
            throw TImportError(DiagnosticMessage(SQL_HANDLE_DBC, FConnection, false));
        SetAutocommit(true);
    }

    void Rollback() override
    {
        if (FSqlServer) {
            Exec(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
            return;
        }
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FConnection, SQL_ROLLBACK);
        const QString message =
            Succeeded(rc) ? QString() : DiagnosticMessage(SQL_HANDLE_DBC, FConnection, false);
        SetAutocommit(true);
        if (!message.isEmpty())
            throw TImportError(message);
    }

private:
    void Exec(const QString& text)
    {
        TOdbcStatement statement(FConnection, FSqlServer, text, {});
        TStatementResult result;
        statement.Run({}, false, result);
    }

    void SetAutocommit(bool on)
    {
        const SQLRETURN rc = SQLSetConnectAttr(FConnection, SQL_ATTR_AUTOCOMMIT,
                                               SQLPOINTER(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
        if (!Succeeded(rc))
            throw TImportError(DiagnosticMessage(SQL_HANDLE_DBC, FConnection, false));
    }

    SQLHENV FEnvironment = SQL_NULL_HENV;
    SQLHDBC FConnection = SQL_NULL_HDBC;
    bool FConnected = false;
    bool FSqlServer;
};

} // namespace

std::unique_ptr<TDbEngine> ConnectOdbcEngine(const QString& connectionString, TSqlDialect dialect)
{
    auto engine = std::make_unique<TOdbcEngine>(dialect);
    engine->Connect(connectionString);
    return engine;
}
