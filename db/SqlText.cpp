/*
 * Rewrites SQL text in two steps, both by scanning it once from left to right. The first turns
 * named parameters into "?" markers and records which name each marker stands for; the second
 * takes such positional text, cuts it into tokens and copies them out again, swapping T-SQL forms
 * for SQLite ones. Both steps share the helpers that jump over quoted parts and comments, so a ":"
 * or a keyword inside a literal is not mistaken for syntax. The second step keeps the number and
 * order of the markers, because the recorded name indexes depend on them. A form that is
 * recognised but has no mapping ends in TImportError.
 */
#include "db/SqlText.h"

#include "base/Html.h"
#include "base/ImportError.h"

#include <vector>

namespace {

// Digits are left out here, so the ":30" in an unquoted 12:30 does not begin a parameter. Letters
// are Unicode letters, not just ASCII.
bool IsNameStart(QChar c)
{
    return c == u'_' || c.isLetter();
}

bool IsNameChar(QChar c)
{
    return c == u'_' || c.isLetterOrNumber();
}

// Index just past the quoted part that starts at text[at] with the opening character; the
// closing character written twice stands for itself. An unclosed part runs to the end.
qsizetype SkipQuoted(const QString& text, qsizetype at, QChar close)
{
    // Example: in 'a''b' with at = 0, the pair at 2 and 3 is stepped over as one, the quote at 5
    // has no twin, and the result is 6. The result is at least at + 1, which callers rely on to
    // make progress.
    qsizetype i = at + 1;
    while (i < text.size()) {
        if (text[i] == close) {
            if (i + 1 < text.size() && text[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

// Index just past a comment that starts at text[at], or at itself when none starts there.
qsizetype SkipComment(const QString& text, qsizetype at)
{
    // Both comment openers are two characters long, so the last character of the text cannot start
    // one.
    if (at + 1 >= text.size())
        return at;
    if (text[at] == u'-' && text[at + 1] == u'-') {
        // The line break belongs to the comment and is skipped with it.
        const qsizetype end = text.indexOf(u'\n', at);
        return end < 0 ? text.size() : end + 1;
    }
    if (text[at] == u'/' && text[at + 1] == u'*') {
        const qsizetype end = text.indexOf(QLatin1String("*/"), at + 2);
        return end < 0 ? text.size() : end + 2;
    }
    return at;
}

} // namespace

// Each pass of the loop handles one piece starting at i: a quoted part or comment, a "::name", a
// parameter, or a single character. For "x = :id OR y = :ID OR z = :b" the text becomes "x = ? OR
// y = ? OR z = ?", Names is id, b and NameOfMarker is 0, 0, 1.
TPositionalStatement ToPositionalStatement(const QString& text)
{
    TPositionalStatement result;
    result.Text.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        qsizetype end = i;
        if (c == u'\'' || c == u'"')
            end = SkipQuoted(text, i, c);
        else if (c == u'[')
            end = SkipQuoted(text, i, u']');
        else
            end = SkipComment(text, i);
        // end still equals i when neither a quoted part nor a comment starts here; otherwise the
        // whole piece is copied unchanged.
        if (end > i) {
            result.Text += QStringView(text).mid(i, end - i);
            i = end;
            continue;
        }
        // This test must come before the parameter test. Otherwise the second colon of "a::b"
        // would be met on its own and "b" taken for a parameter.
        if (c == u':' && i + 1 < n && text[i + 1] == u':') {
            // "::" is no parameter, and neither is a name right after it.
            qsizetype j = i + 2;
            while (j < n && IsNameChar(text[j]))
                ++j;
            result.Text += QStringView(text).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u':' && i + 1 < n && IsNameStart(text[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && IsNameChar(text[j]))
                ++j;
            const QString name = text.mid(i + 1, j - i - 1);
            int index = -1;
            // Names match without regard to case, and the spelling of the first use is the one
            // kept in Names.
            for (int k = 0; k < result.Names.size(); ++k) {
                if (result.Names[k].compare(name, Qt::CaseInsensitive) == 0) {
                    index = k;
                    break;
                }
            }
            if (index < 0) {
                index = int(result.Names.size());
                result.Names.append(name);
            }
            // The index and the "?" are added together, so the n-th marker in Text belongs to the
            // n-th entry of NameOfMarker.
            result.NameOfMarker.append(index);
            result.Text += u'?';
            i = j;
            continue;
        }
        // Letting this one through would put a marker in Text with no entry in NameOfMarker and
        // shift the names of the markers after it.
        if (c == u'?')
            throw TImportError(QStringLiteral("Polecenie SQL zawiera znak „?” poza literałem; parametry "
                                              "zapisuje się w postaci :nazwa."));
        result.Text += c;
        ++i;
    }
    return result;
}

namespace {

enum class TKind
{
    Space, // white space and comments
    Word,
    Number,
    String,     // '...'
    QuotedName, // "..."
    Bracket,    // [...]
    Variable,   // @name, @@name
    Marker,     // ?
    Punct,
};

// Text is a view into the string given to Tokenize, so a token must not outlive that string.
struct TToken
{
    TKind Kind;
    QStringView Text;
};

// The tokens cover the text without gaps or overlaps, so joining their Text gives the input back.
// MapToSqlite relies on this to keep spacing and comments as they were. The order of the tests
// matters: the comment test comes before single characters, or "--" would become two Punct tokens.
std::vector<TToken> Tokenize(const QString& text)
{
    std::vector<TToken> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // Starting one past i means each token has at least one character and the loop ends.
        qsizetype end = i + 1;
        TKind kind = TKind::Punct;
        if (c.isSpace()) {
            while (end < n && text[end].isSpace())
                ++end;
            kind = TKind::Space;
        } else if (const qsizetype comment = SkipComment(text, i); comment > i) {
            end = comment;
            kind = TKind::Space;
        } else if (c == u'\'') {
            end = SkipQuoted(text, i, c);
            kind = TKind::String;
        } else if (c == u'"') {
            end = SkipQuoted(text, i, c);
            kind = TKind::QuotedName;
        } else if (c == u'[') {
            end = SkipQuoted(text, i, u']');
            kind = TKind::Bracket;
        } else if (c == u'@') {
            if (end < n && text[end] == u'@')
                ++end;
            while (end < n && IsNameChar(text[end]))
                ++end;
            kind = TKind::Variable;
        } else if (c == u'?') {
            kind = TKind::Marker;
        } else if (c.isDigit()) {
            // The dot is taken into the number, so 1.5 is one token; the TOP rule looks for that
            // dot to refuse a fraction.
            while (end < n && (text[end].isDigit() || text[end] == u'.'))
                ++end;
            kind = TKind::Number;
        } else if (IsNameStart(c)) {
            while (end < n && (IsNameChar(text[end]) || text[end] == u'$' || text[end] == u'#'))
                ++end;
            kind = TKind::Word;
        }
        tokens.push_back({kind, QStringView(text).mid(i, end - i)});
        i = end;
    }
    return tokens;
}

bool Is(const TToken& token, QLatin1String word)
{
    return token.Text.compare(word, Qt::CaseInsensitive) == 0;
}

// Does not return, so code after a failed check may count on the condition it tested. The quoted
// SQL is escaped for HTML because it can hold characters such as "<".
[[noreturn]] void Refuse(QStringView what)
{
    throw TImportError(QStringLiteral("Polecenia SQL nie można wykonać w bazie SQLite: nieobsługiwana "
                                      "konstrukcja „%1”.")
                           .arg(EscapeHtml(what.toString())));
}

const QString& NowExpression()
{
    // %f gives the seconds with three decimals, such as 09.123, and 'localtime' turns the UTC
    // value of 'now' into local time.
    static const QString expression = QStringLiteral("strftime('%Y-%m-%d %H:%M:%f','now','localtime')");
    return expression;
}

// The name of a bracketed or plain name token, without brackets.
QString NameOf(const TToken& token)
{
    // Takes off the outer brackets and then undoes the doubling: [a]]b] gives a]b.
    if (token.Kind == TKind::Bracket)
        return token.Text.mid(1, token.Text.size() - 2)
            .toString()
            .replace(QLatin1String("]]"), QLatin1String("]"));
    return token.Text.toString();
}

// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the name early.
QString QuoteName(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

// "EXEC pz_updatelinks @obiekt = 'a', @funkcja = 'b'" (the procedure possibly written as
// [dbo].[pz_updatelinks] or dbo.pz_updatelinks; values literals or markers).
QString MapUpdateLinks(const std::vector<const TToken*>& sig, const QString& text)
{
    // Starts after EXEC or EXECUTE, which the caller has already matched. For "EXEC
    // dbo.pz_updatelinks @obiekt = 'a', @funkcja = 'b'" i goes 1, 3, 4, 7, 8, 11, and 11 is the
    // size of sig.
    size_t i = 1;
    // Gives null past the end, so a call that is cut short is refused instead of read out of
    // range.
    auto at = [&](size_t k) -> const TToken* { return k < sig.size() ? sig[k] : nullptr; };
    auto isName = [](const TToken* t) { return t && (t->Kind == TKind::Word || t->Kind == TKind::Bracket); };
    if (isName(at(i)) && NameOf(*at(i)).compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0 &&
        at(i + 1) && at(i + 1)->Text == u".")
        i += 2;
    if (!isName(at(i)) || NameOf(*at(i)).compare(QLatin1String("pz_updatelinks"), Qt::CaseInsensitive) != 0)
        Refuse(text);
    ++i;
    QString values[2];
    // The arguments are accepted in this order only. Values that are markers therefore keep their
    // order in the INSERT, as NameOfMarker requires.
    const QLatin1String names[2] = {QLatin1String("@obiekt"), QLatin1String("@funkcja")};
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            if (!at(i) || at(i)->Text != u",")
                Refuse(text);
            ++i;
        }
        if (!at(i) || at(i)->Kind != TKind::Variable || !Is(*at(i), names[k]) || !at(i + 1) ||
            at(i + 1)->Text != u"=" || !at(i + 2) ||
            (at(i + 2)->Kind != TKind::String && at(i + 2)->Kind != TKind::Marker))
            Refuse(text);
        values[k] = at(i + 2)->Text.toString();
        i += 3;
    }
    if (at(i) && at(i)->Text == u";")
        ++i;
    // Anything left over, such as a third argument, refuses the whole call.
    if (i != sig.size())
        Refuse(text);
    // The three values go into one arg() call, which fills the places in a single pass; a "%1"
    // inside a literal is not replaced again.
    return QStringLiteral("INSERT INTO pz_updatelinks_calls (obiekt, funkcja, wywolano) VALUES (%1, %2, %3)")
        .arg(values[0], values[1], NowExpression());
}

// Meant for Word tokens: a bracketed name such as [LEN] is a different kind and stays usable as a
// column name.
bool IsRefusedWord(const TToken& token)
{
    static const char* const words[] = {
        "CHARINDEX", "CONVERT",    "DATEADD",        "DATEDIFF",    "DATEPART", "DECLARE", "EXEC",
        "EXECUTE",   "GETUTCDATE", "IDENT_CURRENT",  "ISNULL",      "LEN",      "MERGE",   "NEWID",
        "NOLOCK",    "OUTPUT",     "SCOPE_IDENTITY", "SYSDATETIME", "TOP",
    };
    for (const char* word : words) {
        if (Is(token, QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

QString MapToSqlite(const QString& text)
{
    const std::vector<TToken> tokens = Tokenize(text);
    // The pointers stay valid because tokens is not changed after this. skipTo also compares these
    // addresses to find its place.
    std::vector<const TToken*> sig; // the tokens that are not white space
    for (const TToken& token : tokens) {
        if (token.Kind != TKind::Space)
            sig.push_back(&token);
    }
    if (sig.empty())
        return text;

    // SELECT @@IDENTITY [;]
    if (sig.size() >= 2 && sig.size() <= 3 && Is(*sig[0], QLatin1String("SELECT")) &&
        Is(*sig[1], QLatin1String("@@IDENTITY")) && (sig.size() == 2 || sig[2]->Text == u";"))
        return QStringLiteral("SELECT last_insert_rowid()");

    // Only a statement that begins with EXEC gets here; the word further on in the text is refused
    // by IsRefusedWord.
    if (Is(*sig[0], QLatin1String("EXEC")) || Is(*sig[0], QLatin1String("EXECUTE")))
        return MapUpdateLinks(sig, text);

    QString out;
    out.reserve(text.size() + 32);
    QString limit;
    size_t s = 0; // index into sig of the current token, when it is not white space
    for (size_t t = 0; t < tokens.size(); ++t) {
        const TToken& token = tokens[t];
        if (token.Kind == TKind::Space) {
            out += token.Text;
            continue;
        }
        // From here on s counts the tokens consumed, this one included. Whatever moves t past
        // another token that is not white space must move s too, or next would point at the wrong
        // one.
        const size_t here = s++;
        const TToken* next = here + 1 < sig.size() ? sig[here + 1] : nullptr;
        // Unlike next, this is the token that directly touches the current one, white space
        // included.
        const TToken* adjacent = t + 1 < tokens.size() ? &tokens[t + 1] : nullptr;
        auto skipTo = [&](const TToken* last) {
            // Moves past `last`, a later token that is not white space.
            while (&tokens[t] != last)
                ++t;
            while (sig[s - 1] != last)
                ++s;
        };
        switch (token.Kind) {
        case TKind::Variable:
            Refuse(token.Text);
        case TKind::Bracket: {
            const QString name = NameOf(token);
            if (name.isEmpty())
                Refuse(token.Text);
            if (name.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0 && adjacent &&
                adjacent->Text == u".") {
                ++t;
                ++s;
                break;
            }
            out += QuoteName(name);
            break;
        }
        case TKind::Word:
            if (Is(token, QLatin1String("GETDATE"))) {
                const TToken* close = here + 2 < sig.size() ? sig[here + 2] : nullptr;
                if (!next || next->Text != u"(" || !close || close->Text != u")")
                    Refuse(token.Text);
                out += NowExpression();
                skipTo(close);
                break;
            }
            if (Is(token, QLatin1String("TOP"))) {
                // The limit is written at the end of the whole statement, so TOP is accepted only
                // in the leading SELECT. In a subquery it would limit the wrong rows.
                const bool afterSelect = here == 1 && Is(*sig[0], QLatin1String("SELECT"));
                const bool afterDistinct = here == 2 && Is(*sig[0], QLatin1String("SELECT")) &&
                                           Is(*sig[1], QLatin1String("DISTINCT"));
                if (!(afterSelect || afterDistinct) || !next || next->Kind != TKind::Number ||
                    next->Text.contains(u'.'))
                    Refuse(token.Text);
                limit = next->Text.toString();
                skipTo(next);
                // The blank after the count goes too.
                if (t + 1 < tokens.size() && tokens[t + 1].Kind == TKind::Space)
                    ++t;
                break;
            }
            // Comes after GETDATE and TOP, which have mappings of their own.
            if (IsRefusedWord(token))
                Refuse(token.Text);
            if (Is(token, QLatin1String("dbo")) && adjacent && adjacent->Text == u".") {
                ++t;
                ++s;
                break;
            }
            if (Is(token, QLatin1String("N")) && adjacent && adjacent->Kind == TKind::String)
                break; // N'...': a national literal is a plain literal in SQLite
            out += token.Text;
            break;
        default:
            out += token.Text;
        }
    }
    // Example: "SELECT TOP 1 a FROM t ;" has become "SELECT a FROM t ;" by now. The semicolon is
    // taken off with the blanks around it, and the result is "SELECT a FROM t LIMIT 1;".
    if (!limit.isEmpty()) {
        qsizetype end = out.size();
        while (end > 0 && out[end - 1].isSpace())
            --end;
        const bool semicolon = end > 0 && out[end - 1] == u';';
        if (semicolon)
            --end;
        while (end > 0 && out[end - 1].isSpace())
            --end;
        out.truncate(end);
        out += QLatin1String(" LIMIT ") + limit;
        if (semicolon)
            out += u';';
    }
    return out;
}
