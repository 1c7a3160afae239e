/*
 * Builds the fixed texts of an EPUB book as strings, line by line, without touching the disk or
 * keeping state between calls. The texts refer to each other by path and id: the container names
 * the package document, whose manifest names the navigation file, style sheet, content files and
 * pictures. PackageDocument and NavigationFile must therefore get the same book and the same list
 * of content files, and the writer must store the files under the paths spelled out here. Names
 * and metadata are inserted as they come, so they have to be escaped beforehand. WithCrLf is the
 * last step before a text is stored.
 */
#include "writers/epub/EpubPackageFiles.h"

namespace epubfiles {
namespace {

constexpr std::string_view kOpfNamespace = "http://www.idpf.org/2007/opf";
constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";

// Appends one line with its indent. The tab count must not be negative, as the cast would turn it
// into a huge length.
void Line(std::string& out, int tabs, std::string_view text)
{
    out.append(static_cast<std::size_t>(tabs), '\t');
    out += text;
    out += '\n';
}

}  // namespace

std::string ContainerXml()
{
    std::string out;
    Line(out, 0, "<?xml version=\"1.0\"?>");
    Line(out, 0, "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">");
    Line(out, 1, "<rootfiles>");
    // This path counts from the root of the archive, whereas the hrefs in the package document
    // count from the OEBPS folder that holds it.
    Line(out, 2, "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>");
    Line(out, 1, "</rootfiles>");
    out += "</container>";
    return out;
}

std::string PackageDocument(const BookMetadata& book, const std::vector<std::string>& contentFiles,
                            const std::vector<BookImage>& images)
{
    std::string out;
    Line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // unique-identifier names the id of the dc:identifier element below, so the two BookID
    // spellings must stay equal.
    Line(out, 0, "<package xmlns=\"" + std::string(kOpfNamespace) + "\" unique-identifier=\"BookID\" version=\"2.0\">");
    Line(out, 1, "<metadata xmlns:dc=\"" + std::string(kDublinCoreNamespace) + "\" xmlns:opf=\"" +
                     std::string(kOpfNamespace) + "\">");
    Line(out, 2, "<dc:identifier id=\"BookID\" opf:scheme=\"UUID\">urn:uuid:" + book.bookId + "</dc:identifier>");
    Line(out, 2, "<dc:rights>Public Domain</dc:rights>");
    Line(out, 2, "<dc:language>en-US</dc:language>");
    Line(out, 2, "<dc:title>" + book.title + "</dc:title>");
    // The one author text fills both creator and publisher.
    if (!book.author.empty()) {
        Line(out, 2, "<dc:creator>" + book.author + "</dc:creator>");
        Line(out, 2, "<dc:publisher>" + book.author + "</dc:publisher>");
    }
    if (!book.subject.empty())
        Line(out, 2, "<dc:subject>" + book.subject + "</dc:subject>");
    Line(out, 1, "</metadata>");
    Line(out, 1, "<manifest>");
    // The id "ncx" is what the spine's toc attribute refers to; changing one without the other
    // cuts the book off from its navigation.
    Line(out, 2, "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>");
    Line(out, 2, "<item id=\"style\" href=\"Text/stylesheet.css\" media-type=\"text/css\"/>");
    // The file name serves as the id too, so names must be unique across content files and
    // pictures and must be valid XML ids, which cannot begin with a digit.
    for (const auto& name : contentFiles)
        Line(out, 2, "<item id=\"" + name + "\" href=\"Text/" + name + "\" media-type=\"application/xhtml+xml\"/>");
    for (const auto& image : images)
        Line(out, 2, "<item id=\"" + image.name + "\" href=\"Images/" + image.name + "\" media-type=\"image/" +
                         image.extension + "\"/>");
    Line(out, 1, "</manifest>");
    Line(out, 1, "<spine toc=\"ncx\">");
    // The spine sets the reading order, and each idref must match a manifest id. Both loops run
    // over the same list, which keeps them in step.
    for (const auto& name : contentFiles)
        Line(out, 2, "<itemref idref=\"" + name + "\"/>");
    Line(out, 1, "</spine>");
    Line(out, 0, "</package>");
    return out;
}

std::string NavigationFile(const BookMetadata& book, const std::vector<std::string>& contentFiles)
{
    std::string out;
    Line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    Line(out, 0, "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\"\t");
    Line(out, 0, "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">");
    Line(out, 0, "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">");
    Line(out, 1, "<head>");
    // The same identifier as the package's: readers match the two.
    Line(out, 2, "<meta name=\"dtb:uid\" content=\"urn:uuid:" + book.bookId + "\"/>");
    Line(out, 2, "<meta name=\"dtb:depth\" content=\"1\"/>");
    Line(out, 2, "<meta name=\"dtb:totalPageCount\" content=\"0\"/>");
    Line(out, 2, "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>");
    Line(out, 1, "</head>");
    Line(out, 1, "<docTitle>");
    Line(out, 2, "<text>" + book.title + "</text>");
    Line(out, 1, "</docTitle>");
    Line(out, 1, "<navMap>");
    // One flat entry for each content file, in line with the depth of 1 declared in the head.
    // Numbers start at 1 while the default file names start at 0: content0.xhtml gets playOrder 1
    // and the label "section1".
    for (std::size_t i = 0; i < contentFiles.size(); ++i) {
        const std::string& name = contentFiles[i];
        Line(out, 2, "<navPoint id=\"" + name + "\" playOrder=\"" + std::to_string(i + 1) + "\">");
        Line(out, 3, "<navLabel>");
        Line(out, 4, "<text>section" + std::to_string(i + 1) + "</text>");
        Line(out, 3, "</navLabel>");
        Line(out, 3, "<content src=\"Text/" + name + "\"/>");
        Line(out, 2, "</navPoint>");
    }
    Line(out, 1, "</navMap>");
    Line(out, 0, "</ncx>");
    return out;
}

// Wraps the markup of one content file. The body goes in unchanged, without indent or an added
// line break, so its elements must already be balanced.
std::string ContentDocument(const BookMetadata& book, std::string_view body)
{
    std::string out;
    Line(out, 0, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    Line(out, 0,
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">");
    Line(out, 0, "<html xmlns=\"http://www.w3.org/1999/xhtml\">");
    Line(out, 0, "<head>");
    Line(out, 1, "<title>" + book.title + "</title>");
    Line(out, 1, "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" />");
    Line(out, 1, "<meta name=\"version\" content=\"" + book.generator + "\" />");
    // A bare file name is enough because the style sheet lies in the same Text folder as the
    // content files.
    Line(out, 1, "<link href=\"stylesheet.css\" type=\"text/css\" rel=\"stylesheet\" />");
    Line(out, 0, "</head>");
    Line(out, 0, "<body>");
    // XHTML 1.1 wants at least one block element in the body. The entity nbsp is known through the
    // DTD named above, not through XML itself.
    if (body.empty())
        Line(out, 0, "<p>&nbsp;</p>");
    else
        out += body;
    Line(out, 0, "</body>");
    out += "</html>";
    return out;
}

// Expects bare '\n' line ends: "a\nb" becomes "a\r\nb", but a text that already has "\r\n" would
// come out with "\r\r\n", so convert only once.
std::string WithCrLf(std::string_view text)
{
    // Line by line: a content file is a few hundred kilobytes, and a character at a time
    // costs a call and a capacity test each.
    std::string stored;
    // Room for one added '\r' per 16 characters; a text with shorter lines on average still works
    // but makes the string grow.
    stored.reserve(text.size() + text.size() / 16);
    // The view is a copy, so cutting handled lines off its front leaves the caller's text alone.
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        stored.append(text.data(), end);
        stored += "\r\n";
    }
    // What remains after the last '\n', which is the whole text if there was none and nothing if
    // the text ended with one.
    stored += text;
    return stored;
}

}  // namespace epubfiles
