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
        const char* colon = std::strchr(name, ':');
        std::string_view prefix;
        const char* local = name;
        if (colon) {
            prefix = std::string_view(name, size_t(colon - name));
            local = colon + 1;
        } else if (isAttribute) {
            return {TXmlNs::None, false, std::string_view(name)}; // no prefix: no namespace
        }
        for (auto binding = FBindings.rbegin(); binding != FBindings.rend(); ++binding)
            if (binding->Prefix == prefix)
                return {binding->Ns, binding->Strict, std::string_view(local)};
        return {colon ? TXmlNs::Other : TXmlNs::None, false, std::string_view(local)};
    }

    // Takes the declarations of a start tag; they hold until its end tag.
    void Enter(const char** attributes)
    {
        ++FDepth;
        for (const char** at = attributes; *at; at += 2) {
            const char* name = *at;
            if (std::strncmp(name, "xmlns", 5) != 0 || (name[5] != '\0' && name[5] != ':'))
                continue;
            TBinding binding{name[5] == ':' ? std::string(name + 6) : std::string(), TXmlNs::Other, false,
                             FDepth};
            const std::string_view uri(at[1]);
            for (const TKnownNamespace& known : KnownNamespaces)
                if (known.Uri == uri) {
                    binding.Ns = known.Ns;
                    binding.Strict = known.Strict;
                    break;
                }
            if (uri.empty())
                binding.Ns = TXmlNs::None;
            FBindings.push_back(std::move(binding));
        }
    }

    void Leave()
    {
        while (!FBindings.empty() && FBindings.back().Depth == FDepth)
            FBindings.pop_back();
        --FDepth;
    }

private:
    struct TBinding
    {
        std::string Prefix; // empty: the default namespace
        TXmlNs Ns;
        bool Strict;
        int Depth;
    };
    std::vector<TBinding> FBindings;
    int FDepth = 0;
};

namespace {

struct TParseState
{
    XML_Parser Parser = nullptr;
    TXmlHandler* Handler = nullptr;
    TXmlNamespaces Namespaces;
    std::exception_ptr Error;
    bool DocumentType = false;
};

void Stop(TParseState& state)
{
    if (!state.Error)
        state.Error = std::current_exception();
    XML_StopParser(state.Parser, XML_FALSE);
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto& state = *static_cast<TParseState*>(data);
    try {
        state.Namespaces.Enter(attributes);
        state.Handler->StartElement(state.Namespaces.Resolve(name, false),
                                    TXmlAttributes(attributes, state.Namespaces));
    } catch (...) {
        Stop(state);
    }
}

void OnEnd(void* data, const XML_Char* name)
{
    auto& state = *static_cast<TParseState*>(data);
    try {
        state.Handler->EndElement(state.Namespaces.Resolve(name, false));
        state.Namespaces.Leave();
    } catch (...) {
        Stop(state);
    }
}

void OnCharacters(void* data, const XML_Char* text, int size)
{
    auto& state = *static_cast<TParseState*>(data);
    try {
        state.Handler->Characters(text, size);
    } catch (...) {
        Stop(state);
    }
}

void OnDocumentType(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    auto& state = *static_cast<TParseState*>(data);
    state.DocumentType = true;
    XML_StopParser(state.Parser, XML_FALSE);
}

// Hands the inflated bytes to expat in its own buffer, so they are not copied once more.
class TParserSink : public TXlsxZip::TSink
{
public:
    TParserSink(TParseState& state, const std::function<void()>& raise) : FState(state), FRaise(raise) {}

    char* Buffer(qsizetype size) override
    {
        void* buffer = XML_GetBuffer(FState.Parser, int(size));
        if (!buffer)
            FRaise();
        return static_cast<char*>(buffer);
    }
    void Consume(qsizetype got) override
    {
        if (XML_ParseBuffer(FState.Parser, int(got), XML_FALSE) != XML_STATUS_OK)
            FRaise();
    }

private:
    TParseState& FState;
    const std::function<void()>& FRaise;
};

} // namespace

const char* TXmlAttributes::Get(std::string_view local) const
{
    for (const char** at = FAttributes; *at; at += 2)
        if (Equals(*at, local))
            return at[1];
    return nullptr;
}

const char* TXmlAttributes::Get(TXmlNs ns, std::string_view local) const
{
    for (const char** at = FAttributes; *at; at += 2) {
        const TXmlName name = FNamespaces.Resolve(*at, true);
        if (name.Ns == ns && name.Local == local)
            return at[1];
    }
    return nullptr;
}

bool IsXmlTrue(const char* value)
{
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

void ParseXmlPart(TXlsxZip& zip, const QString& partName, TXmlHandler& handler)
{
    TParseState state;
    state.Handler = &handler;
    state.Parser = XML_ParserCreate(nullptr);
    if (!state.Parser)
        throw TImportError(QStringLiteral("Brak pamięci na odczyt skoroszytu."));
    struct TFree
    {
        XML_Parser Parser;
        ~TFree() { XML_ParserFree(Parser); }
    } free{state.Parser};
    XML_SetUserData(state.Parser, &state);
    XML_SetElementHandler(state.Parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(state.Parser, OnCharacters);
    XML_SetStartDoctypeDeclHandler(state.Parser, OnDocumentType);
    XML_SetParamEntityParsing(state.Parser, XML_PARAM_ENTITY_PARSING_NEVER);

    const std::function<void()> raise = [&]() {
        if (state.Error)
            std::rethrow_exception(state.Error);
        if (state.DocumentType)
            throw TImportError(QStringLiteral("Skoroszyt .xlsx odrzucono: część %1 zawiera deklarację typu "
                                              "dokumentu (DTD), której skoroszyty nie mają.")
                                   .arg(EscapeHtml(partName)));
        const XML_Error code = XML_GetErrorCode(state.Parser);
        if (code == XML_ERROR_NO_MEMORY)
            throw TImportError(QStringLiteral("Brak pamięci na odczyt skoroszytu."));
        throw TImportError(
            QStringLiteral("Plik skoroszytu .xlsx jest uszkodzony: część %1 nie jest poprawnym "
                           "XML (wiersz %2: %3).")
                .arg(EscapeHtml(partName))
                .arg(XML_GetCurrentLineNumber(state.Parser))
                .arg(EscapeHtml(QString::fromUtf8(XML_ErrorString(code)))));
    };
    TParserSink sink(state, raise);
    zip.ReadPart(partName, sink);
    if (XML_ParseBuffer(state.Parser, 0, XML_TRUE) != XML_STATUS_OK)
        raise();
}
