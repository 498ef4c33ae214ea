#include "xlsx/XlsxXml.h"

#include "base/Html.h"
#include "base/ImportError.h"
#include "xlsx/XlsxZip.h"

#include <cstring>
#include <exception>
#include <expat.h>

namespace {

constexpr char Separator = '|';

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

struct TParseState
{
    XML_Parser Parser = nullptr;
    TXmlHandler* Handler = nullptr;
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
        state.Handler->StartElement(SplitXmlName(name), TXmlAttributes(attributes));
    } catch (...) {
        Stop(state);
    }
}

void OnEnd(void* data, const XML_Char* name)
{
    auto& state = *static_cast<TParseState*>(data);
    try {
        state.Handler->EndElement(SplitXmlName(name));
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

} // namespace

TXmlName SplitXmlName(const char* name)
{
    const char* separator = std::strchr(name, Separator);
    if (!separator)
        return {TXmlNs::None, false, std::string_view(name)};
    const std::string_view uri(name, size_t(separator - name));
    TXmlName result{TXmlNs::Other, false, std::string_view(separator + 1)};
    for (const TKnownNamespace& known : KnownNamespaces)
        if (known.Uri == uri) {
            result.Ns = known.Ns;
            result.Strict = known.Strict;
            break;
        }
    return result;
}

const char* TXmlAttributes::Get(std::string_view local) const
{
    for (const char** at = FAttributes; *at; at += 2)
        if (local == *at)
            return at[1];
    return nullptr;
}

const char* TXmlAttributes::Get(TXmlNs ns, std::string_view local) const
{
    for (const char** at = FAttributes; *at; at += 2) {
        const TXmlName name = SplitXmlName(*at);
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
    state.Parser = XML_ParserCreateNS(nullptr, Separator);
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

    auto raise = [&]() {
        if (state.Error)
            std::rethrow_exception(state.Error);
        if (state.DocumentType)
            throw TImportError(QStringLiteral("Skoroszyt .xlsx odrzucono: część %1 zawiera deklarację typu "
                                              "dokumentu (DTD), której skoroszyty nie mają.")
                                   .arg(EscapeHtml(partName)));
        throw TImportError(
            QStringLiteral("Plik skoroszytu .xlsx jest uszkodzony: część %1 nie jest poprawnym "
                           "XML (wiersz %2: %3).")
                .arg(EscapeHtml(partName))
                .arg(XML_GetCurrentLineNumber(state.Parser))
                .arg(EscapeHtml(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(state.Parser))))));
    };
    zip.ReadPart(partName, [&](const char* data, qsizetype size) {
        if (XML_Parse(state.Parser, data, int(size), XML_FALSE) != XML_STATUS_OK)
            raise();
    });
    if (XML_Parse(state.Parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK)
        raise();
}
