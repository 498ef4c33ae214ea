/*
 * Assembles the connection string pair by pair: driver, server, port, database, login and, for
 * FreeTDS, its extra settings. IsFreeTdsDriver decides both whether "host,port" is split and
 * whether those extras are added. Values typed by the user pass through AppendPair, which refuses
 * what braces cannot hold.
 */
#include "db/ConnectionString.h"

#include "base/Html.h"
#include "base/ImportError.h"

namespace {

// Appends one pair, so SERVER and "db1" give "SERVER={db1};". The error names the field by its
// caption and leaves the value out, as that may be the password.
void AppendPair(QString& out, QLatin1String key, const QString& value, const QString& caption)
{
    if (value.contains(u'}') || value.contains(QChar(0)))
        throw TImportError(QStringLiteral("Pole „%1” zawiera znak, którego nie można przekazać sterownikowi "
                                          "ODBC (nawias klamrowy zamykający „}” lub znak NUL). Popraw "
                                          "wartość pola.")
                               .arg(caption));
    out += key;
    out += QLatin1String("={");
    out += value;
    out += QLatin1String("};");
}

} // namespace

bool IsFreeTdsDriver(const QString& driver)
{
    return driver.contains(QLatin1String("freetds"), Qt::CaseInsensitive) ||
           driver.contains(QLatin1String("libtdsodbc"), Qt::CaseInsensitive);
}

QString BuildOdbcConnectionString(const TOdbcSettings& settings)
{
    const bool freeTds = IsFreeTdsDriver(settings.Driver);
    QString out;
    AppendPair(out, QLatin1String("DRIVER"), settings.Driver, QStringLiteral("Sterownik ODBC"));

    QString host = settings.Server;
    QString port;
    // "db1, 1433" becomes host "db1" and port "1433". A name with an instance, such as
    // "db1\crm,1433", is left whole.
    if (freeTds && !host.contains(u'\\')) {
        const qsizetype comma = host.lastIndexOf(u',');
        if (comma >= 0) {
            port = host.mid(comma + 1).trimmed();
            host = host.left(comma).trimmed();
        }
    }
    AppendPair(out, QLatin1String("SERVER"), host, QStringLiteral("Adres serwera"));
    // "db1," leaves the port empty, and then no PORT is sent. The caption is the server's because
    // the port was typed in that field.
    if (!port.isEmpty())
        AppendPair(out, QLatin1String("PORT"), port, QStringLiteral("Adres serwera"));
    AppendPair(out, QLatin1String("DATABASE"), settings.Database, QStringLiteral("Nazwa bazy danych"));
    if (settings.Authentication == TAuthentication::auWindows) {
        out += QLatin1String("Trusted_Connection=yes;");
    } else {
        AppendPair(out, QLatin1String("UID"), settings.Username, QStringLiteral("Nazwa użytkownika"));
        AppendPair(out, QLatin1String("PWD"), settings.Password, QStringLiteral("Hasło"));
    }
    if (freeTds) {
        // Case and outer spaces do not matter: " Require " counts as "require".
        const QString encryption = settings.Encryption.trimmed().toLower();
        if (!encryption.isEmpty() && encryption != QLatin1String("request") &&
            encryption != QLatin1String("require"))
            throw TImportError(
                QStringLiteral("Nieznany sposób szyfrowania logowania „%1” "
                               "(VERLOMANT_ODBC_ENCRYPTION): dozwolone są „request” i „require”.")
                    .arg(EscapeHtml(settings.Encryption)));
        out += QLatin1String("TDS_Version=7.4;ClientCharset=UTF-8;Encryption=");
        // Only the two checked words get here, so no braces are needed. The temporary bytes live
        // until the end of the statement, after += has copied them.
        out += encryption.isEmpty() ? QLatin1String("request") : QLatin1String(encryption.toLatin1());
        out += u';';
    }
    return out;
}
