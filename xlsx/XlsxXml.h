#pragma once

#include <QString>
#include <string_view>

class TXlsxZip;

// The namespaces that the reader tells apart. Transitional and strict files name the same
// elements in different namespaces; both map to the same value here.
enum class TXmlNs
{
    None,          // no namespace: read as spreadsheet markup, as lenient writers leave it out
    Main,          // spreadsheetml
    Relationships, // officeDocument relationships (r:id)
    PackageRelationships,
    Other,
};

struct TXmlName
{
    TXmlNs Ns = TXmlNs::None;
    bool Strict = false; // a namespace of strict Office Open XML
    std::string_view Local;

    bool Is(std::string_view local) const
    {
        return Local == local && (Ns == TXmlNs::Main || Ns == TXmlNs::None);
    }
};

class TXmlNamespaces;

// The attributes of a start tag, as expat passes them: name, value, name, value, ..., null.
class TXmlAttributes
{
public:
    TXmlAttributes(const char** attributes, const TXmlNamespaces& namespaces)
        : FAttributes(attributes), FNamespaces(namespaces)
    {
    }
    // The value of an attribute without a namespace prefix; null when absent.
    const char* Get(std::string_view local) const;
    // The value of an attribute in a namespace; null when absent.
    const char* Get(TXmlNs ns, std::string_view local) const;

private:
    const char** FAttributes;
    const TXmlNamespaces& FNamespaces;
};

// Receives the events of one XML part.
class TXmlHandler
{
public:
    virtual ~TXmlHandler() = default;
    virtual void StartElement(const TXmlName& name, const TXmlAttributes& attributes) = 0;
    virtual void EndElement(const TXmlName& name) = 0;
    virtual void Characters(const char* data, int size) = 0;
};

// Parses one part of the package as it is inflated. A document type declaration is refused
// (no DTD, no entity of the file's own); malformed XML raises TImportError naming the part.
// A handler's TImportError passes through unchanged.
void ParseXmlPart(TXlsxZip& zip, const QString& partName, TXmlHandler& handler);

// Whether a text of the file is "1" or "true", as booleans are written.
bool IsXmlTrue(const char* value);
