#pragma once

#include "xlsx/XlsxZip.h"

#include <QString>
#include <memory>
#include <string>
#include <string_view>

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

// The text of one rich-text item (a shared string, a comment): the characters of its <t>
// runs, the phonetic runs (<rPh>) left out. The reader that holds it passes every start and
// end tag and all characters on, and says whether it is inside an item it collects.
class TRichText
{
public:
    void Clear() { FText.clear(); }
    void StartElement(const TXmlName& name, bool collecting)
    {
        if (name.Is("rPh"))
            ++FPhonetic;
        else if (name.Is("t"))
            FInText = collecting && FPhonetic == 0;
    }
    void EndElement(const TXmlName& name)
    {
        if (name.Is("t"))
            FInText = false;
        else if (name.Is("rPh"))
            --FPhonetic;
    }
    void Characters(const char* data, int size)
    {
        if (FInText)
            FText.append(data, size_t(size));
    }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
    bool FInText = false;
    int FPhonetic = 0;
};

// An XML parser fed piece by piece: as a sink of TXlsxZip::ReadPart (the inflated bytes go
// straight into expat's buffer), or from memory through Feed. Raises TImportError as
// ParseXmlPart does.
class TXmlStreamParser : public TXlsxZip::TSink
{
public:
    TXmlStreamParser(const QString& partName, TXmlHandler& handler);
    ~TXmlStreamParser() override;
    TXmlStreamParser(const TXmlStreamParser&) = delete;
    TXmlStreamParser& operator=(const TXmlStreamParser&) = delete;

    char* Buffer(qsizetype size) override;
    void Consume(qsizetype got) override;
    void Feed(const char* data, qsizetype size);
    // The end of the document: raises when it is incomplete.
    void Finish();
    // The namespace declarations in scope at this point, as attributes of a start tag
    // (` xmlns="..." xmlns:x="..."`).
    std::string Declarations() const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// Parses one part of the package as it is inflated. A document type declaration is refused
// (no DTD, no entity of the file's own); malformed XML raises TImportError naming the part.
// A handler's TImportError passes through unchanged.
void ParseXmlPart(TXlsxZip& zip, const QString& partName, TXmlHandler& handler);

// Whether a text of the file is "1" or "true", as booleans are written.
bool IsXmlTrue(const char* value);
