/*
 * Turns a few XML fragments into the bytes of a small .xlsx file. SheetPackageParts wraps the
 * fragments in minimal parts and writes the relationships that link package to workbook, workbook
 * to sheet and sheet to comments; BuildZip packs a list of parts through a temporary file.
 * BuildSheetPackage chains the two steps, while a caller that wants a broken or unusual package
 * can edit the list in between or write its own. Fragments go in unescaped, so malformed XML
 * reaches the reader unchanged.
 */
#include "XlsxPackage.h"

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>
#include <zip.h>

QByteArray BuildZip(const QList<TXlsxPart>& parts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open");
    for (const TXlsxPart& part : parts) {
        // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it and
        // reads it during zip_close, so parts must stay alive and unchanged until then.
        zip_source_t* source =
            zip_source_buffer(archive, part.Data.constData(), zip_uint64_t(part.Data.size()), 0);
        // The flag marks names as UTF-8, which "inne/Bą.xml" needs. A repeated name fails here, as
        // no overwrite flag is given.
        if (!source || zip_file_add(archive, part.Name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip_file_add");
    }
    // Compression and writing happen here, so the file can be read back only afterwards. For an
    // empty list libzip leaves no file, and the open below throws.
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("read back");
    return file.readAll();
}

namespace {

const QByteArray TransitionalMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray StrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const QByteArray TransitionalRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray StrictRelationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";

QByteArray Relationships(const QByteArray& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           content + "</Relationships>";
}

QByteArray Relationship(const QByteArray& id, const QByteArray& typeBase, const QByteArray& type,
                        const QByteArray& target)
{
    return "<Relationship Id=\"" + id + "\" Type=\"" + typeBase + "/" + type + "\" Target=\"" + target +
           "\"/>";
}

} // namespace

QList<TXlsxPart> SheetPackageParts(const TXlsxSheetPackage& p)
{
    const QByteArray main = p.Strict ? StrictMain : TransitionalMain;
    const QByteArray rel = p.Strict ? StrictRelationships : TransitionalRelationships;
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    QList<TXlsxPart> parts;
    // Types has no entries, so here a part's kind shows only in the type of the relationship
    // leading to it.
    parts.append({QStringLiteral("[Content_Types].xml"),
                  head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"});
    parts.append({QStringLiteral("_rels/.rels"),
                  Relationships(Relationship("rId1", rel, "officeDocument", "xl/workbook.xml"))});
    parts.append({QStringLiteral("xl/workbook.xml"),
                  head + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\">" + p.WorkbookPr +
                      "<sheets><sheet name=\"Arkusz\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
    // rId1 must match the r:id of the sheet element above. Targets count from the workbook's
    // folder, so this one means xl/worksheets/sheet1.xml.
    QByteArray workbookRels = Relationship("rId1", rel, "worksheet", "worksheets/sheet1.xml");
    if (!p.SharedStrings.isEmpty()) {
        workbookRels += Relationship("rId2", rel, "sharedStrings", "sharedStrings.xml");
        parts.append({QStringLiteral("xl/sharedStrings.xml"),
                      head + "<sst xmlns=\"" + main + "\">" + p.SharedStrings + "</sst>"});
    }
    // CellXfs alone decides whether a styles part exists; NumFmts without it are dropped.
    if (!p.CellXfs.isEmpty()) {
        workbookRels += Relationship("rId3", rel, "styles", "styles.xml");
        parts.append({QStringLiteral("xl/styles.xml"), head + "<styleSheet xmlns=\"" + main + "\"><numFmts>" +
                                                           p.NumFmts + "</numFmts><cellXfs>" + p.CellXfs +
                                                           "</cellXfs></styleSheet>"});
    }
    parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"), Relationships(workbookRels)});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), head + "<worksheet xmlns=\"" + main +
                                                                  "\" xmlns:r=\"" + rel + "\"><sheetData>" +
                                                                  p.Rows + "</sheetData></worksheet>"});
    if (!p.Comments.isEmpty()) {
        // Ids are unique per relationships part, so rId1 can be used again. From xl/worksheets,
        // "../comments1.xml" leads to xl/comments1.xml.
        parts.append({QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
                      Relationships(Relationship("rId1", rel, "comments", "../comments1.xml"))});
        parts.append({QStringLiteral("xl/comments1.xml"), head + "<comments xmlns=\"" + main +
                                                              "\"><authors><author>Anna</author></authors>"
                                                              "<commentList>" +
                                                              p.Comments + "</commentList></comments>"});
    }
    return parts;
}

QByteArray BuildSheetPackage(const TXlsxSheetPackage& package)
{
    return BuildZip(SheetPackageParts(package));
}
