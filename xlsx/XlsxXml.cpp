/*
 * Runs expat over one XML part and hands its events to a TXmlHandler, with each element name
 * resolved to a namespace first. Bytes arrive through Buffer and Consume, or through Feed, and
 * Finish must come last. The C callbacks and the C++ side share one TState: an exception raised in
 * a callback is parked there, the parser is stopped, and the call that fed expat rethrows it. The
 * namespace stack grows before a start tag is reported and shrinks after its end tag, so handlers
 * see a tag's own declarations in both events.
 */
#include "xlsx/XlsxXml.h"

#include "base/Html.h"
#include "base/ImportError.h"
#include "xlsx/XlsxZip.h"

#include <cstring>
#include <exception>
#include <expat.h>
#include <functional>
#include <string>
#include <vector>

namespace {

struct TKnownNamespace
{
    std::string_view Uri;
    TXmlNs Ns;
    bool Strict;
};

// The whole URI must match; one that is not listed is bound as TXmlNs::Other.
constexpr TKnownNamespace KnownNamespaces[] = {
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", TXmlNs::Main, false},
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", TXmlNs::Main, true},
    // The namespaces of the 2006 betas of the format, still found in old sample files.
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/5/main", TXmlNs::Main, false},
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/7/main", TXmlNs::Main, false},
    {"http://schemas.microsoft.com/office/excel/2006/2", TXmlNs::Main, false},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", TXmlNs::Relationships, false},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", TXmlNs::Relationships, true},
    {"http://schemas.openxmlformats.org/package/2006/relationships", TXmlNs::PackageRelationships, false},
};

// "a" == "a", for a name that is not terminated where the view ends.
bool Equals(const char* text, std::string_view expected)
{
    // strncmp gives 0 only when the text has at least expected.size() characters, so the index
    // stays within it. For "type" against "t" the first character agrees, but text[1] is 'y', so
    // the result is false.
    return std::strncmp(text, expected.data(), expected.size()) == 0 && text[expected.size()] == '\0';
}

} // namespace

// The namespace prefixes in scope while a part is parsed. expat runs without its namespace
// processing, which costs more than the rest of reading a sheet; the few declarations of
// a part (nearly always on its root element) are resolved here instead.
class TXmlNamespaces
{
public:
    // A name's namespace and local part.
    TXmlName Resolve(const char* name, bool isAttribute) const
    {
        // The local part returned points into the name passed in, so it lives no longer than that
        // string.
        const char* colon = std::strchr(name, ':');
        std::string_view prefix;
        const char* local = name;
        if (colon) {
            prefix = std::string_view(name, size_t(colon - name));
            local = colon + 1;
        } else if (isAttribute) {
            // A default namespace covers elements only, so an attribute without a prefix must not
            // reach the search below.
            return {TXmlNs::None, false, std::string_view(name)}; // no prefix: no namespace
        }
        // Searched from the back so that the innermost declaration of a prefix wins.
        for (auto binding = FBindings.rbegin(); binding != FBindings.rend(); ++binding)
            if (binding->Prefix == prefix)
                return {binding->Ns, binding->Strict, std::string_view(local)};
        return {colon ? TXmlNs::Other : TXmlNs::None, false, std::string_view(local)};
    }

    // Takes the declarations of a start tag; they hold until its end tag.
    void Enter(const char** attributes)
    {
        // Counted for tags without declarations too, because Leave runs for each end tag and the
        // two must stay in step.
        ++FDepth;
        for (const char** at = attributes; *at; at += 2) {
            const char* name = *at;
            if (std::strncmp(name, "xmlns", 5) != 0 || (name[5] != '\0' && name[5] != ':'))
                continue;
            // Prefix and URI are copied, as expat's strings last only for the callback. For
            // "xmlns:r", name + 6 skips "xmlns:" and leaves "r"; a plain "xmlns" gives the empty
            // prefix.
            TBinding binding{name[5] == ':' ? std::string(name + 6) : std::string(), std::string(at[1]),
                             TXmlNs::Other, false, FDepth};
            const std::string_view uri(at[1]);
            for (const TKnownNamespace& known : KnownNamespaces)
                if (known.Uri == uri) {
                    binding.Ns = known.Ns;
                    binding.Strict = known.Strict;
                    break;
                }
            // xmlns="" cancels an outer default namespace, so names without a prefix count as
            // having none again.
            if (uri.empty())
                binding.Ns = TXmlNs::None;
            FBindings.push_back(std::move(binding));
        }
    }

    // The declarations in scope, as attributes of a start tag.
    std::string Declarations() const
    {
        std::string result;
        for (const TBinding& binding : FBindings) {
            // With xmlns="A" on the root and xmlns="B" on a child, only B is written; writing both
            // would repeat an attribute in one tag, which is not well-formed.
            bool hidden = false; // by a later binding of the same prefix
            for (const TBinding& later : FBindings)
                hidden = hidden || (&later > &binding && later.Prefix == binding.Prefix);
            if (hidden)
                continue;
            result += binding.Prefix.empty() ? " xmlns=\"" : " xmlns:" + binding.Prefix + "=\"";
            for (const char c : binding.Uri)
                result += c == '"'   ? std::string("&quot;")
                          : c == '&' ? std::string("&amp;")
                                     : std::string(1, c);
            result += '"';
        }
        return result;
    }

    void Leave()
    {
        // Bindings are pushed in order of depth, so those of the closing element are all at the
        // end. FDepth may drop only after they are gone.
        while (!FBindings.empty() && FBindings.back().Depth == FDepth)
            FBindings.pop_back();
        --FDepth;
    }

private:
    struct TBinding
    {
        std::string Prefix; // empty: the default namespace
        std::string Uri;
        TXmlNs Ns;
        bool Strict;
        int Depth;
    };
    std::vector<TBinding> FBindings;
    int FDepth = 0;
};

namespace {

[[noreturn]] void RaiseXmlError(XML_Parser parser, const QString& partName, bool documentType)
{
    // Tested before expat's own code, which after a stop says merely that parsing was aborted.
    if (documentType)
        throw TImportError(QStringLiteral("Skoroszyt .xlsx odrzucono: część %1 zawiera deklarację typu "
                                          "dokumentu (DTD), której skoroszyty nie mają.")
                               .arg(EscapeHtml(partName)));
    const XML_Error code = XML_GetErrorCode(parser);
    if (code == XML_ERROR_NO_MEMORY)
        throw TImportError(QStringLiteral("Brak pamięci na odczyt skoroszytu."));
    throw TImportError(QStringLiteral("Plik skoroszytu .xlsx jest uszkodzony: część %1 nie jest poprawnym "
                                      "XML (wiersz %2: %3).")
                           .arg(EscapeHtml(partName))
                           .arg(XML_GetCurrentLineNumber(parser))
                           .arg(EscapeHtml(QString::fromUtf8(XML_ErrorString(code)))));
}

} // namespace

struct TXmlStreamParser::TState
{
    XML_Parser Parser = nullptr;
    TXmlHandler* Handler = nullptr;
    QString PartName;
    TXmlNamespaces Namespaces;
    // The first exception thrown by a handler, held here because it must not unwind through
    // expat's C code.
    std::exception_ptr Error;
    bool DocumentType = false;

    void Stop()
    {
        // Call only from a catch block. expat may still deliver a callback after being stopped,
        // such as the end of an empty element, and a second exception must not replace the first.
        if (!Error)
            Error = std::current_exception();
        XML_StopParser(Parser, XML_FALSE);
    }

    static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto& state = *static_cast<TState*>(data);
        try {
            // Must precede Resolve: a tag's declarations already apply to its own name and
            // attributes.
            state.Namespaces.Enter(attributes);
            state.Handler->StartElement(state.Namespaces.Resolve(name, false),
                                        TXmlAttributes(attributes, state.Namespaces));
        } catch (...) {
            state.Stop();
        }
    }

    static void OnEnd(void* data, const XML_Char* name)
    {
        auto& state = *static_cast<TState*>(data);
        try {
            // Resolved before Leave, while the prefixes declared on this element are still bound.
            state.Handler->EndElement(state.Namespaces.Resolve(name, false));
            state.Namespaces.Leave();
        } catch (...) {
            state.Stop();
        }
    }

    static void OnCharacters(void* data, const XML_Char* text, int size)
    {
        auto& state = *static_cast<TState*>(data);
        try {
            // expat may split one run of text over several calls, so a handler has to append the
            // pieces.
            state.Handler->Characters(text, size);
        } catch (...) {
            state.Stop();
        }
    }

    static void OnDocumentType(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        auto& state = *static_cast<TState*>(data);
        state.DocumentType = true;
        XML_StopParser(state.Parser, XML_FALSE);
    }

    [[noreturn]] void Raise() const
    {
        // The handler's exception comes first, since expat's state then shows only the stop it
        // caused.
        if (Error)
            std::rethrow_exception(Error);
        RaiseXmlError(Parser, PartName, DocumentType);
    }
};

TXmlStreamParser::TXmlStreamParser(const QString& partName, TXmlHandler& handler)
    : FState(std::make_unique<TState>())
{
    // Kept as a bare pointer: the handler must outlive the parser.
    FState->Handler = &handler;
    FState->PartName = partName;
    FState->Parser = XML_ParserCreate(nullptr);
    if (!FState->Parser)
        throw TImportError(QStringLiteral("Brak pamięci na odczyt skoroszytu."));
    XML_SetUserData(FState->Parser, FState.get());
    XML_SetElementHandler(FState->Parser, TState::OnStart, TState::OnEnd);
    XML_SetCharacterDataHandler(FState->Parser, TState::OnCharacters);
    XML_SetStartDoctypeDeclHandler(FState->Parser, TState::OnDocumentType);
    XML_SetParamEntityParsing(FState->Parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

TXmlStreamParser::~TXmlStreamParser()
{
    XML_ParserFree(FState->Parser);
}

char* TXmlStreamParser::Buffer(qsizetype size)
{
    void* buffer = XML_GetBuffer(FState->Parser, int(size));
    if (!buffer)
        FState->Raise();
    return static_cast<char*>(buffer);
}

void TXmlStreamParser::Consume(qsizetype got)
{
    if (XML_ParseBuffer(FState->Parser, int(got), XML_FALSE) != XML_STATUS_OK)
        FState->Raise();
}

void TXmlStreamParser::Feed(const char* data, qsizetype size)
{
    // XML_Parse takes its length as an int, so larger data goes in pieces of 16 MiB: 40 MiB become
    // 16, 16 and 8.
    constexpr qsizetype Piece = 1 << 24;
    for (qsizetype done = 0; done < size; done += Piece)
        if (XML_Parse(FState->Parser, data + done, int(std::min(Piece, size - done)), XML_FALSE) !=
            XML_STATUS_OK)
            FState->Raise();
}

void TXmlStreamParser::Finish()
{
    // The other calls pass XML_FALSE, so a part that ends with an element still open is noticed
    // only here.
    if (XML_ParseBuffer(FState->Parser, 0, XML_TRUE) != XML_STATUS_OK)
        FState->Raise();
}

std::string TXmlStreamParser::Declarations() const
{
    return FState->Namespaces.Declarations();
}

const char* TXmlAttributes::Get(std::string_view local) const
{
    // Compares the name as written, prefix included: "id" does not find "r:id".
    for (const char** at = FAttributes; *at; at += 2)
        if (Equals(*at, local))
            return at[1];
    return nullptr;
}

const char* TXmlAttributes::Get(TXmlNs ns, std::string_view local) const
{
    for (const char** at = FAttributes; *at; at += 2) {
        // Resolving makes the file's choice of prefix irrelevant. Attributes without a prefix
        // resolve to TXmlNs::None, so asking for Main does not find them.
        const TXmlName name = FNamespaces.Resolve(*at, true);
        if (name.Ns == ns && name.Local == local)
            return at[1];
    }
    return nullptr;
}

bool IsXmlTrue(const char* value)
{
    // Null, an absent attribute, counts as false; a caller whose attribute defaults to true must
    // test for null itself.
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

void ParseXmlPart(TXlsxZip& zip, const QString& partName, TXmlHandler& handler)
{
    TXmlStreamParser parser(partName, handler);
    zip.ReadPart(partName, parser);
    parser.Finish();
}
