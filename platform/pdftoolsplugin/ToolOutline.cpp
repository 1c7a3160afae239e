// Bookmark and attachment: a new last top-level outline item that opens a page, and a
// file embedded in the document's attachment list.

#include "platform/pdftoolsplugin/PdfToolsPluginInterface.h"
#include "platform/pdftoolsplugin/ToolTools.h"

#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QUtil.hh>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace molvira {

// Links the new item into the outline's chain of siblings and writes the result. The request is
// checked in full before the source is opened; the page number can be held against the real page
// count only afterwards.
void AddBookmark(const ToolRequest& request)
{
    const std::string source = request.RequiredPath("source");
    const std::string output = request.RequiredPath("output");
    const std::u16string title = request.Required("title");
    const int pageNumber = request.Number("page", 1, 1, 1000000);
    CheckOutputPath(source, output);
    auto pdf = OpenSource(source);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    if (pageNumber > static_cast<int>(pages.size()))
        throw ToolError(MOLVIRA_BAD_REQUEST, "the document has no page " + std::to_string(pageNumber));

    QPDFObjectHandle root = pdf->getRoot();
    QPDFObjectHandle outlines = root.getKey("/Outlines");
    // The outline root has to be an indirect object, because the new item's /Parent refers back to
    // it. A missing root is created, and a direct one is moved into an object of its own.
    if (!outlines.isDictionary()) {
        outlines = pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>"));
        root.replaceKey("/Outlines", outlines);
    } else if (!outlines.isIndirect()) {
        outlines = pdf->makeIndirectObject(outlines);
        root.replaceKey("/Outlines", outlines);
    }
    QPDFObjectHandle item = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(ToUtf8(title)));
    item.replaceKey("/Parent", outlines);
    item.replaceKey("/Dest", QPDFObjectHandle::newArray({pages[static_cast<std::size_t>(pageNumber - 1)].getObjectHandle(),
                                                         QPDFObjectHandle::newName("/Fit")}));
    // The old last item is read before /Last is overwritten, since it must receive the /Next link
    // to the new one.
    QPDFObjectHandle last = outlines.getKey("/Last");
    QPDFObjectHandle first = outlines.getKey("/First");
    if (last.isDictionary() && first.isDictionary()) {
        last.replaceKey("/Next", item);
        item.replaceKey("/Prev", last);
    } else {
        // With no usable chain, the new item becomes both first and last.
        outlines.replaceKey("/First", item);
    }
    outlines.replaceKey("/Last", item);
    // The root's count is the number of items shown; a new top-level item is always shown.
    QPDFObjectHandle count = outlines.getKey("/Count");
    const long long shown = count.isInteger() ? count.getIntValue() : 0;
    // A count of 3 becomes 4; a missing or negative one becomes 1.
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(shown >= 0 ? shown + 1 : 1));
    WriteOutput(*pdf, output);
}

// Reads the file to attach completely into memory before the source is opened, so an unreadable
// file is refused early. An empty file is accepted and attached with no bytes.
void AddAttachment(const ToolRequest& request)
{
    const std::string source = request.RequiredPath("source");
    const std::string output = request.RequiredPath("output");
    const std::string file = request.RequiredPath("file");
    const std::u16string description = request.Text("description");
    CheckOutputPath(source, output);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        throw ToolError(MOLVIRA_INPUT_FILE, "the file to attach is not a file: " + file);
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open())
        throw ToolError(MOLVIRA_INPUT_FILE, "the file to attach cannot be opened: " + file);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw ToolError(MOLVIRA_INPUT_FILE, "the file to attach cannot be read: " + file);
    auto pdf = OpenSource(source);

    QPDFEmbeddedFileDocumentHelper attachments(*pdf);
    const std::string fileName = std::filesystem::path(file).filename().string();
    // An attachment of the same name stays; the new one gets a free name.
    std::string name = fileName;
    // Numbering starts at 2: if "a.txt" is taken, "a.txt (2)" is tried, then "a.txt (3)". The loop
    // ends at the first name the document does not hold.
    for (int n = 2; attachments.getEmbeddedFile(name); ++n)
        name = fileName + " (" + std::to_string(n) + ")";
    QPDFEFStreamObjectHelper stream = QPDFEFStreamObjectHelper::createEFStream(*pdf, data);
    // The date is optional: when it cannot be read, the attachment goes in without one. The file
    // clock has its own epoch, so the time is converted to the system clock first. It is then
    // split as UTC, which matches the zero offset given to QPDFTime; tm counts years from 1900 and
    // months from 0, hence the additions.
    const auto modified = std::filesystem::last_write_time(file, error);
    if (!error) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(modified));
        std::tm utc {};
        if (::gmtime_r(&seconds, &utc))
            stream.setModDate(QUtil::qpdf_time_to_pdf_time(QUtil::QPDFTime(
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, 0)));
    }
    QPDFFileSpecObjectHelper spec = QPDFFileSpecObjectHelper::createFileSpec(*pdf, name, stream);
    if (!description.empty())
        spec.setDescription(ToUtf8(description));
    // The name was found free above, so this call adds an entry and does not replace an existing
    // attachment.
    attachments.replaceEmbeddedFile(name, spec);
    WriteOutput(*pdf, output);
}

} // namespace molvira
