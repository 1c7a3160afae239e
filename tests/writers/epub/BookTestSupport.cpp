/*
 * Support for the book tests: folders that clean up after themselves, a runner for command-line
 * tools and a sample document to feed to a writer. A test typically makes a TempFolder, has
 * WriteSampleDocument drive an opened writer through its pages, closes the writer and then
 * inspects the archive with ReadEntry, ListEntries or EpubCheckErrors. These three build shell
 * commands for RunCommand and pass their paths through Quote. WriteSampleDocument neither opens
 * nor closes the writer; that is left to the caller.
 */
#include "tests/writers/epub/BookTestSupport.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace fs = std::filesystem;

namespace booktest {
namespace {

// A 2 x 2 RGB PNG.
constexpr std::array<std::uint8_t, 73> kPng{
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0x00, 0x04, 0xFF, 0x19, 0x20, 0x14, 0x00, 0x1B, 0xF2, 0x03, 0xFD,
    0xD6, 0x96, 0xF2, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

constexpr int kPageWidth = 12240;
constexpr int kPageHeight = 15840;
constexpr int kMargin = 1440;

// A null link, the default, makes ordinary text.
MSWordCharFormat Format(int halfPoints, bool bold, bool italic, const char* link = nullptr)
{
    MSWordCharFormat format;
    format.size = halfPoints;
    format.SetFaceName("Liberation Serif");
    format.bold = bold;
    format.italic = italic;
    format.hyperlink = link;
    format.spaceWidth = 60;
    return format;
}

// One text run: all characters but the last without extra spacing, as the engine sends them.
void Run(MSWordWriter& writer, std::u16string_view text, const MSWordCharFormat& format)
{
    // The text goes out one UTF-16 unit at a time, so a character beyond U+FFFF, such as the
    // musical symbol in the sample, reaches the writer as two calls with half a surrogate pair
    // each. The writer has to put them together.
    MSWordCharFormat inner = format;
    inner.spacing = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        writer.SetCharFormat(i + 1 < text.size() ? inner : format);
        writer.WriteText(text.substr(i, 1));
    }
}

MSWordParagraphFormat Paragraph(int top, int alignment = 0)
{
    MSWordParagraphFormat format;
    format.left = kMargin;
    format.right = kPageWidth - kMargin;
    format.top = top;
    format.bottom = top + 276;
    format.lineSpacing = 276;
    format.spaceAfter = 120;
    format.alignment = alignment;
    return format;
}

}  // namespace

TempFolder::TempFolder()
{
    // mkdtemp writes the unique name over the six X's, so it needs a buffer it may change and not
    // a constant.
    std::string pattern = (fs::temp_directory_path() / "booktest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The overload with an error code reports failure without throwing a filesystem error, which
    // must not leave a destructor.
    fs::remove_all(m_path, ignored);
}

// TMPDIR is where temp_directory_path looks first, so temporary files made through it during this
// object's life land in the given folder. The environment belongs to the whole process, other
// threads included.
ScopedTempDir::ScopedTempDir(const fs::path& folder)
{
    if (const char* old = getenv("TMPDIR")) {
        m_had = true;
        // Copied before setenv, which may invalidate the pointer from getenv.
        m_old = old;
    }
    setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTempDir::~ScopedTempDir()
{
    // A variable that was unset is removed again, not set to an empty string. Nested objects must
    // end in reverse order to restore the first value.
    if (m_had)
        setenv("TMPDIR", m_old.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// Within single quotes the shell takes all characters literally except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string Quote(const fs::path& path)
{
    std::string quoted = "'";
    for (const char c : path.string()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Captures standard output only; a command that wants its error messages included must add 2>&1
// itself.
std::string RunCommand(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer;
    std::size_t count = 0;
    // Reads to the end before pclose, so the command is not cut off while it still writes.
    // Appending by count keeps zero bytes, which binary entries contain.
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), count);
    const int result = pclose(pipe);
    // A command ended by a signal has no exit code and is reported as -1.
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// The exit status is not looked at, so a missing entry comes back as an empty string. unzip reads
// the entry name as a pattern, in which * ? and [ are special.
std::string ReadEntry(const fs::path& archive, const std::string& entry)
{
    return RunCommand("unzip -p " + Quote(archive) + " " + Quote(entry));
}

std::string ListEntries(const fs::path& archive)
{
    return RunCommand("unzip -Z1 " + Quote(archive));
}

// An empty result means that the book passed. A checker that fails without printing anything
// therefore gets a message of its own, or its failure would look like success.
std::string EpubCheckErrors(const fs::path& book)
{
    int status = 0;
    const std::string output = RunCommand("java -jar /usr/bin/epubcheck " + Quote(book) + " 2>&1", &status);
    // The status alone is not relied on: output that mentions an error counts as a failure even
    // after exit code 0.
    if (status == 0 && output.find("ERROR") == std::string::npos && output.find("FATAL") == std::string::npos)
        return {};
    return output.empty() ? "epubcheck failed to run" : output;
}

void WriteSampleDocument(MSWordWriter& writer, int pages)
{
    // The accent, ampersand and angle brackets show whether a writer encodes and escapes the
    // title.
    writer.SetTitle(u"Caf\u00E9 & <Friends>");
    writer.SetSubject(u"Tests");
    writer.SetAuthor(u"A. N. Author");
    writer.SetKeywords(u"ignored");
    writer.SetApplication(u"Folvane 6.3.0");

    MSWordPicture picture;
    picture.left = 4000;
    picture.right = 8000;
    picture.top = 9000;
    picture.bottom = 11000;
    picture.pixelWidth = 2;
    picture.pixelHeight = 2;
    picture.encoding = MSWordPicture::kPng;
    // The picture only points at the array, which is static and so outlives all the calls below.
    picture.data = kPng.data();
    picture.dataSize = static_cast<int>(kPng.size());

    for (int page = 0; page < pages; ++page) {
        writer.BeginPage(kPageWidth, kPageHeight, kMargin, kMargin, kMargin, kMargin);
        writer.BeginTextArea(kMargin, kMargin, kPageWidth - kMargin, kPageHeight - kMargin);
        int top = kMargin;

        if (writer.BeginParagraph(Paragraph(top, 1))) {
            // One digit that repeats after nine pages: page 0 gives "Chapter 1", page 8 "Chapter
            // 9" and page 9 "Chapter 1" again.
            Run(writer, u"Chapter " + std::u16string(1, static_cast<char16_t>(u'1' + page % 9)), Format(32, true, false));
            writer.EndParagraph(false);
        }
        top += 600;
        // The rest of the page hangs on this paragraph: if the writer declines it, the box,
        // picture and table are skipped too, so no call comes without its partner.
        if (writer.BeginParagraph(Paragraph(top, 3))) {
            Run(writer, u"Plain text with ", Format(24, false, false));
            Run(writer, u"italic", Format(24, false, true));
            // Written without a new format, so the one set last, the italic, still stands.
            writer.WriteText(u" ");
            Run(writer, u"a web link", Format(24, false, false, "https://example.com/?q=1&r=2"));
            writer.WriteText(u" ");
            Run(writer, u"a page link", Format(24, false, false, "bkm://bkmpage0"));
            // An anchored text box: its shape now, its text after the area.
            MSWordTextBox box;
            box.left = 9000;
            box.right = 11000;
            box.top = top;
            box.bottom = top + 1000;
            // The id is kept until the box's text is sent, after the text area has ended.
            const int boxId = writer.BeginTextBox(box);
            Run(writer, u", musical symbol \U0001D11E, emoji \U0001F600 and caf\u00E9 \u201Cquoted\u201D.",
                Format(24, false, false));
            writer.EndParagraph(false);

            top += 900;
            writer.SetLineStyle(12700, 0, 0, 0, 0x10000, false, -1, 0x10000);
            writer.SetFillStyle(false, -1, 0x10000, 0, 0, 0, {});
            // Only the first page's picture carries a link, so a document of two or more pages has
            // both kinds.
            writer.AddPicture(picture, page == 0 ? "http://example.org/picture" : nullptr);

            // A table in its box, each cell's content in a text area.
            writer.BeginTextBox(box);
            writer.BeginTable(kMargin, top);
            for (int row = 0; row < 2; ++row) {
                writer.BeginRow();
                for (int column = 0; column < 3; ++column) {
                    writer.BeginCell();
                    writer.BeginTextArea(0, 0, 100, 100);
                    if (writer.BeginParagraph(Paragraph(top))) {
                        Run(writer, u"R" + std::u16string(1, static_cast<char16_t>(u'1' + row)) + u"C" +
                                        std::u16string(1, static_cast<char16_t>(u'1' + column)),
                            Format(20, row == 0, false));
                        writer.EndParagraph(false);
                    }
                    writer.EndTextArea();
                    MSWordTableCell cell;
                    // The columns span 0 to 2000, 2000 to 4000 and 4000 to 6000. The cell's edges
                    // reach the writer with EndCell, after its content.
                    cell.left = column * 2000;
                    cell.right = cell.left + 2000;
                    writer.EndCell(cell);
                }
                writer.EndRow(300, row == 1);
            }
            writer.EndTable();
            writer.EndTextBox();

            writer.BeginPath();
            writer.MoveTo(0, 0);
            writer.LineTo(100, 100);
            writer.EndPath(true, nullptr);
            writer.AddRotatedText(0, 0, 100, 100, Format(24, false, false), 90 << 16, 0, u"rotated", nullptr);
            writer.EndTextArea();

            // Ties this text to the shape begun inside the paragraph above; the box sent for the
            // table did not carry the id.
            box.shapeId = boxId;
            writer.BeginTextBox(box);
            if (writer.BeginParagraph(Paragraph(box.top))) {
                Run(writer, u"Boxed note", Format(20, false, true));
                writer.EndParagraph(false);
            }
            writer.EndTextBox();
        }
        // True for the last page only. With zero pages no page is begun or ended, and the writer
        // receives just the document's properties.
        writer.EndPage(page + 1 == pages);
    }
}

}  // namespace booktest
