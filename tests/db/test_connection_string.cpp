// The ODBC connection string built from the window's settings: no value can add or change a
// keyword, whatever it holds.
#include "base/ImportError.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using TPairs = std::map<QString, QString>; // upper-case key -> value

// Reads a connection string as the FreeTDS driver does: a braced value ends at the first "}"
// that is followed by ";" (or at the end of the string).
TPairs ParseLikeFreeTds(const QString& text)
{
    TPairs pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        // Skips empty pieces such as ";;", which would otherwise become part of the next key.
        while (i < text.size() && text[i] == u';')
            ++i;
        const qsizetype equals = text.indexOf(u'=', i);
        if (equals < 0)
            break;
        const QString key = text.mid(i, equals - i).trimmed().toUpper();
        qsizetype start = equals + 1;
        qsizetype end;
        if (start < text.size() && text[start] == u'{') {
            ++start;
            // In "UID={sa};PWD=..." the value starts at 5 and "};" is found at 7, giving "sa"; the
            // next key starts at 9, just past both characters.
            end = text.indexOf(QLatin1String("};"), start);
            // At the end of the text the closing brace may lack its semicolon and is then left out
            // of the value. With no closing brace at all, the rest of the text is the value.
            if (end < 0)
                end = text.endsWith(u'}') ? text.size() - 1 : text.size();
            i = end + 2;
        } else {
            end = text.indexOf(u';', start);
            if (end < 0)
                end = text.size();
            i = end + 1;
        }
        // Checked before the assignment, because the map would silently replace the earlier value
        // and hide a repeated keyword.
        EXPECT_EQ(pairs.count(key), 0u) << "keyword twice: " << key.toStdString();
        pairs[key] = text.mid(start, end - start);
    }
    return pairs;
}

// Reads it the strict way: a braced value ends at the first "}".
TPairs ParseStrict(const QString& text)
{
    // The two readers part ways at a "}" inside a value: from "{a}b};" this one takes "a", the
    // other "a}b". Text that reads the same in both does not depend on which rule a driver
    // follows.
    TPairs pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(u'=', i);
        if (equals < 0)
            break;
        const QString key = text.mid(i, equals - i).trimmed().toUpper();
        qsizetype start = equals + 1;
        qsizetype end;
        if (start < text.size() && text[start] == u'{') {
            ++start;
            end = text.indexOf(u'}', start);
            i = end + 2;
        } else {
            end = text.indexOf(u';', start);
            i = end + 1;
        }
        if (end < 0)
            end = text.size();
        pairs[key] = text.mid(start, end - start);
    }
    return pairs;
}

// Common starting point for the tests, which change one or two fields of it. Driver, encryption
// and authentication keep the defaults of TOdbcSettings, so these defaults are tested along with
// it.
TOdbcSettings Plain()
{
    TOdbcSettings settings;
    settings.Server = QStringLiteral("db.example.lan");
    settings.Username = QStringLiteral("sa");
    settings.Password = QStringLiteral("secret");
    settings.Database = QStringLiteral("verlomantdmo");
    return settings;
}

TEST(ConnectionString, PlainSettingsWithFreeTds)
{
    // The one comparison of the complete text; it fixes the order of the keywords and the braces
    // around the values. The other tests parse the string instead.
    EXPECT_EQ(BuildOdbcConnectionString(Plain()),
              QStringLiteral(
                  "DRIVER={FreeTDS};SERVER={db.example.lan};DATABASE={verlomantdmo};UID={sa};PWD={secret};"
                  "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=request;"));

    TOdbcSettings settings = Plain();
    // For FreeTDS the part after the comma moves to a PORT keyword of its own.
    settings.Server = QStringLiteral("db.example.lan,1444");
    TPairs pairs = ParseLikeFreeTds(BuildOdbcConnectionString(settings));
    EXPECT_EQ(pairs[QStringLiteral("SERVER")], QStringLiteral("db.example.lan"));
    EXPECT_EQ(pairs[QStringLiteral("PORT")], QStringLiteral("1444"));

    // An instance name after a backslash stays in SERVER, and no port is made up for it.
    settings.Server = QStringLiteral("db.example.lan\\CRM");
    pairs = ParseLikeFreeTds(BuildOdbcConnectionString(settings));
    EXPECT_EQ(pairs[QStringLiteral("SERVER")], QStringLiteral("db.example.lan\\CRM"));
    EXPECT_EQ(pairs.count(QStringLiteral("PORT")), 0u);

    // Another driver gets the server as typed and no FreeTDS keywords.
    settings.Driver = QStringLiteral("ODBC Driver 18 for SQL Server");
    settings.Server = QStringLiteral("db.example.lan,1444");
    pairs = ParseLikeFreeTds(BuildOdbcConnectionString(settings));
    EXPECT_EQ(pairs[QStringLiteral("SERVER")], QStringLiteral("db.example.lan,1444"));
    EXPECT_EQ(pairs.count(QStringLiteral("TDS_VERSION")), 0u);
    EXPECT_EQ(pairs.count(QStringLiteral("CLIENTCHARSET")), 0u);
    EXPECT_EQ(pairs.count(QStringLiteral("ENCRYPTION")), 0u);
}

TEST(ConnectionString, LoginEncryptionIsRequestedOrRequiredAndNothingElse)
{
    TOdbcSettings settings = Plain();
    // Case does not matter on input, and the keyword comes out in lower case.
    for (const char* value : {"", "request", "REQUEST"}) {
        settings.Encryption = QString::fromLatin1(value);
        EXPECT_EQ(ParseStrict(BuildOdbcConnectionString(settings)).at(QStringLiteral("ENCRYPTION")),
                  QStringLiteral("request"));
    }
    // Blanks around the word are dropped before it is compared.
    settings.Encryption = QStringLiteral(" require ");
    EXPECT_EQ(ParseStrict(BuildOdbcConnectionString(settings)).at(QStringLiteral("ENCRYPTION")),
              QStringLiteral("require"));
    // Other words raise an error instead of falling back to a default, so a mistyped setting
    // cannot quietly weaken the encryption. The second value begins with a valid word, which shows
    // that the whole text is compared.
    for (const char* value : {"off", "require;UID=admin", "<b>"}) {
        settings.Encryption = QString::fromLatin1(value);
        try {
            BuildOdbcConnectionString(settings);
            ADD_FAILURE() << value << " was accepted";
        } catch (const TImportError& error) {
            // The error has to name the setting to correct, and must not repeat "<b>" as raw
            // markup.
            EXPECT_TRUE(error.Message().contains(QStringLiteral("VERLOMANT_ODBC_ENCRYPTION")));
            EXPECT_FALSE(error.Message().contains(u'<'));
        }
    }
}

TEST(ConnectionString, WindowsAuthenticationSendsNoUserOrPassword)
{
    TOdbcSettings settings = Plain();
    settings.Authentication = TAuthentication::auWindows;
    // The name and password stay filled in on purpose: the authentication mode alone must keep
    // them out of the string.
    settings.Username = QStringLiteral("x;UID=admin");
    settings.Password = QStringLiteral("with } brace"); // not sent, so not refused either
    const TPairs pairs = ParseLikeFreeTds(BuildOdbcConnectionString(settings));
    EXPECT_EQ(pairs.count(QStringLiteral("UID")), 0u);
    EXPECT_EQ(pairs.count(QStringLiteral("PWD")), 0u);
    EXPECT_EQ(pairs.at(QStringLiteral("TRUSTED_CONNECTION")), QStringLiteral("yes"));
}

TEST(ConnectionString, HostileValuesChangeNoKeyword)
{
    // None of these holds "}", which has a test of its own below, or a comma, which would split a
    // port off the server. " spaced " must keep its blanks.
    const QString hostile[] = {
        QStringLiteral(";"),
        QStringLiteral("a;DATABASE=evil"),
        QStringLiteral("="),
        QStringLiteral("x=y;UID=admin;"),
        QStringLiteral("'"),
        QStringLiteral("\""),
        QStringLiteral("{"),
        QStringLiteral("{x;PWD={y"),
        QStringLiteral(" spaced "),
        QStringLiteral("zażółć;TDS_Version=4.2"),
        QString(),
    };
    // The order must match the target array below, as the value is used as its index.
    enum TField
    {
        Server,
        Username,
        Password,
        Database
    };
    for (int field = Server; field <= Database; ++field) {
        for (const QString& value : hostile) {
            TOdbcSettings settings = Plain();
            // Rebuilt in each round because the pointers refer to that round's settings.
            QString* target[] = {&settings.Server, &settings.Username, &settings.Password,
                                 &settings.Database};
            *target[field] = value;
            const QString built = BuildOdbcConnectionString(settings);
            // Four fields with eleven values give 44 strings, each read by both parsers.
            for (const TPairs& pairs : {ParseLikeFreeTds(built), ParseStrict(built)}) {
                // Eight is the number of keywords in the plain string. An added keyword changes
                // the count; one that repeats a known name is caught by the value checks below.
                ASSERT_EQ(pairs.size(), 8u) << built.toStdString();
                EXPECT_EQ(pairs.at(QStringLiteral("DRIVER")), QStringLiteral("FreeTDS"));
                // Compares with the settings rather than with the hostile value, so the fields
                // left alone are checked too.
                EXPECT_EQ(pairs.at(QStringLiteral("SERVER")), settings.Server) << built.toStdString();
                EXPECT_EQ(pairs.at(QStringLiteral("UID")), settings.Username) << built.toStdString();
                EXPECT_EQ(pairs.at(QStringLiteral("PWD")), settings.Password) << built.toStdString();
                EXPECT_EQ(pairs.at(QStringLiteral("DATABASE")), settings.Database) << built.toStdString();
                EXPECT_EQ(pairs.at(QStringLiteral("TDS_VERSION")), QStringLiteral("7.4"));
                EXPECT_EQ(pairs.at(QStringLiteral("CLIENTCHARSET")), QStringLiteral("UTF-8"));
            }
        }
    }
}

TEST(ConnectionString, ValuesThatCannotBePassedSafelyAreRefused)
{
    // Braces protect a value only up to a "}". With "x}" the string would hold "{x}};", which the
    // strict reader ends after x and the other after "x}". Doubling the brace, as in "a}}b", does
    // not help either. A zero character would cut the text short wherever it is handled as a C
    // string.
    const QString refused[] = {
        QStringLiteral("}"),
        QStringLiteral("};DATABASE=x"),
        QStringLiteral("a}}b"),
        QStringLiteral("x}"),
        QString(QChar(0)) + QStringLiteral("tail"),
    };
    // Covers the driver name as well as the four login fields, since it is written between braces
    // too.
    for (int field = 0; field < 5; ++field) {
        for (const QString& value : refused) {
            TOdbcSettings settings = Plain();
            QString* target[] = {&settings.Server, &settings.Username, &settings.Password, &settings.Database,
                                 &settings.Driver};
            *target[field] = value;
            try {
                BuildOdbcConnectionString(settings);
                ADD_FAILURE() << "accepted in field " << field << ": " << value.toStdString();
            } catch (const TImportError& error) {
                EXPECT_TRUE(error.Message().contains(QStringLiteral("zawiera znak")))
                    << error.Message().toStdString();
            }
        }
    }
}

} // namespace

TEST(ConnectionString, DriverComesFromTheEnvironmentElseFreeTds)
{
    // Clears a value that may be set in the environment the tests were started from.
    qunsetenv("VERLOMANT_ODBC_DRIVER");
    EXPECT_EQ(TDbConnection().OdbcDriver(), QStringLiteral("FreeTDS"));
    qputenv("VERLOMANT_ODBC_DRIVER", "ODBC Driver 18 for SQL Server");
    // A new connection object is made for each check, so the result does not depend on a driver
    // name kept by an earlier one.
    EXPECT_EQ(TDbConnection().OdbcDriver(), QStringLiteral("ODBC Driver 18 for SQL Server"));
    // The environment belongs to the whole process, so a value left behind would reach tests that
    // run later.
    qunsetenv("VERLOMANT_ODBC_DRIVER");
}
