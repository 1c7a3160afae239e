#include "writers/epub/EpubWriter.h"

#include "foundation/Log.h"
#include "foundation/OrderedWork.h"
#include "foundation/TextConversions.h"
#include "platform/zip/ZipWriter.h"
#include "writers/epub/PageLinks.h"
#include "writers/epub/XmlText.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kMimeType = "application/epub+zip";
constexpr std::string_view kWorkFolderPrefix = "__epub";

// A random (version 4) UUID in upper-case hexadecimal with hyphens, as the package's
// identifier. Nothing when the system has no random source.
std::optional<std::string> NewBookId()
{
    std::array<std::uint8_t, 16> bytes{};
    try {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(device() & 0xFF);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        id += hex;
    }
    return id;
}

std::optional<std::string> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // In one read of the file's size: through stream iterators a character costs a call.
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > std::string().max_size())
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size)
        return std::nullopt;
    return text;
}

}  // namespace

EpubWriter::EpubWriter()
{
    m_book.title = kUnknown;
    m_book.generator = kUnknown;
}

EpubWriter::~EpubWriter() { Abandon(); }

void EpubWriter::Abandon() noexcept
{
    // The book is packaged only by Close; dropping the work folder drops the book.
    m_open = false;
    m_out.reset();  // removes the temporary file
    m_workFolder.reset();
    m_builder.ClearImages();  // Open resets the rest
}

std::string EpubWriter::EscapeXmlText(std::u16string_view text)
{
    return xmltext::EscapeXmlText(text);
}

bool EpubWriter::Open(std::u16string_view path, int options)
{
    Abandon();
    m_builder.Reset(XhtmlOptions::FromBits(options));
    m_contentFiles.clear();
    m_nextContentNumber = 0;
    m_anchorFiles.clear();
    m_book.title = kUnknown;
    m_book.bookId.clear();

    m_outputPath = fs::path(Utf16ToUtf8(path));
    // The book goes beside its target under a temporary name, so the folder must take
    // a new file now; it is renamed onto the target only when complete.
    m_out = OutputFile::Create(m_outputPath);
    if (!m_out) {
        Log("EPUB: cannot write a book at \"%s\"", m_outputPath.c_str());
        return false;
    }
    const auto bookId = NewBookId();
    m_workFolder = WorkFolder::Create(kWorkFolderPrefix);
    if (!bookId || !m_workFolder) {
        Log("EPUB: cannot prepare the work folder");
        m_workFolder.reset();
        return false;
    }
    m_book.bookId = *bookId;
    std::error_code error;
    fs::create_directories(m_workFolder->Path() / "META-INF", error);
    fs::create_directories(m_workFolder->Path() / "OEBPS" / "Text", error);
    if (!WriteWorkFile("META-INF/container.xml", epubfiles::ContainerXml())) {
        Log("EPUB: cannot write to the work folder %s", m_workFolder->Path().c_str());
        m_workFolder.reset();
        return false;
    }
    m_open = true;
    return true;
}

bool EpubWriter::Close()
{
    if (!m_open)
        return false;
    m_open = false;
    m_builder.CloseOpenElements();
    m_builder.FlushPageAnchors();
    const bool written = FinishBook();
    m_out.reset();
    m_workFolder.reset();
    m_builder.ClearImages();
    if (!written)
        Log("EPUB: the book \"%s\" could not be written", m_outputPath.c_str());
    return written;
}

bool EpubWriter::FinishBook()
{
    if (!WriteContentFile())
        return false;
    std::string styleSheet;
    for (const auto& rule : m_builder.StyleSheetRules())
        styleSheet += rule + "\n";
    return WriteWorkFile("OEBPS/Text/stylesheet.css", styleSheet) &&
           WriteWorkFile("OEBPS/content.opf",
                         epubfiles::PackageDocument(m_book, m_contentFiles, m_builder.Images())) &&
           WriteWorkFile("OEBPS/toc.ncx", epubfiles::NavigationFile(m_book, m_contentFiles)) && PackageBook();
}

bool EpubWriter::WriteWorkFile(const fs::path& relative, std::string_view text) const
{
    std::ofstream out(m_workFolder->Path() / relative, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // Lines end in CR LF, as the book's files always have.
    const std::string stored = epubfiles::WithCrLf(text);
    out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
    out.close();
    return !out.fail();
}

bool EpubWriter::WriteContentFile()
{
    const std::string name = "content" + std::to_string(m_nextContentNumber) + ".xhtml";
    const std::string body = m_builder.Body();
    if (!WriteWorkFile(fs::path("OEBPS") / "Text" / name, epubfiles::ContentDocument(m_book, body)))
        return false;  // the markup stays for the next attempt
    m_contentFiles.push_back(name);
    for (const int page : epubfiles::PageAnchorsIn(body))
        m_anchorFiles.emplace(page, name);
    ++m_nextContentNumber;
    m_builder.StartNewFile();
    return true;
}

bool EpubWriter::PackageBook()
{
    try {
        // The archive is made from the files of the work folder, read and compressed one
        // at a time, and each entry goes to the output as soon as it is made, so neither
        // the book's text nor the compressed archive is ever held in memory whole (the
        // archive of a 4,000-page book is megabytes).
        ziparchive::ZipWriter zip;
        const auto out = [this](std::span<const std::uint8_t> piece) { m_out->Write(piece); };
        // First and stored, so readers can recognise the book by its first bytes.
        zip.AddFile("mimetype", kMimeType);
        zip.AddFolder("META-INF");
        zip.AddFolder("OEBPS");
        if (!m_builder.Images().empty())
            zip.AddFolder("OEBPS/Images");
        zip.AddFolder("OEBPS/Text");
        std::vector<std::string> files{"META-INF/container.xml", "OEBPS/content.opf", "OEBPS/toc.ncx",
                                       "OEBPS/Text/stylesheet.css"};
        for (const auto& name : m_contentFiles)
            files.push_back("OEBPS/Text/" + name);
        // The text files are read, linked and compressed on a few threads at once (the
        // compression is most of a book's packing, and nothing else runs by then) and added
        // in order; a few files wait ahead at most.
        struct Packed {
            std::optional<ziparchive::ZipWriter::PackedFile> file;
            std::string error;
        };
        std::vector<ziparchive::ZipWriter::Packer> packers(
            static_cast<std::size_t>(std::clamp(m_packingThreads, 1, static_cast<int>(files.size()))));
        std::string failure;
        const bool packed = ordered_work::RunOrdered<Packed>(
            static_cast<int>(files.size()), static_cast<int>(packers.size()),
            [&](int worker, int i) {
                const std::string& name = files[static_cast<std::size_t>(i)];
                Packed result;
                try {
                    auto text = ReadFile(m_workFolder->Path() / name);
                    if (!text) {
                        result.error = "cannot read back " + name;
                        return result;
                    }
                    // Links to pages point at the files their anchors landed in.
                    if (name.starts_with("OEBPS/Text/content"))
                        text = epubfiles::ResolvePageLinks(*text, m_anchorFiles, name.substr(11));
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
                    result.file = packers[static_cast<std::size_t>(worker)].Pack(name, {bytes, text->size()});
                } catch (const std::exception& error) {  // the compressor's, memory
                    result.error = "cannot pack " + name + ": " + error.what();
                }
                return result;
            },
            [&](int, Packed result) {
                if (!result.file) {
                    failure = std::move(result.error);
                    return false;
                }
                zip.AddPacked(*result.file);
                zip.Flush(out);
                return true;
            });
        if (!packed) {
            Log("EPUB: %s", failure.c_str());
            return false;
        }
        // Pictures are compressed straight from memory.
        for (const auto& image : m_builder.Images()) {
            zip.AddFile("OEBPS/Images/" + image.name, image.data);
            zip.Flush(out);
        }
        zip.Finish(out);
        return m_out->Commit();
    } catch (const ziparchive::ZipError& error) {
        Log("EPUB: %s", error.what());
        return false;
    }
}

void EpubWriter::SetApplication(std::u16string_view text)
{
    const auto blank = text.find_last_of(u' ');
    if (blank != std::u16string_view::npos)
        m_book.generator = xmltext::EscapeXmlText(text.substr(blank + 1));
}

// Metadata that is only blanks counts as absent: readers would show an empty title.
void EpubWriter::SetAuthor(std::u16string_view text) { m_book.author = xmltext::EscapedMetadata(text).value_or(""); }
void EpubWriter::SetSubject(std::u16string_view text) { m_book.subject = xmltext::EscapedMetadata(text).value_or(""); }

void EpubWriter::SetTitle(std::u16string_view text)
{
    if (auto title = xmltext::EscapedMetadata(text))
        m_book.title = std::move(*title);
}

void EpubWriter::BeginPage(int width, int height, int, int marginTop, int, int marginBottom)
{
    m_builder.BeginPage(width, height, marginTop, marginBottom);
}

void EpubWriter::EndPage(bool)
{
    if (!m_open || !m_builder.IsFileFull())
        return;
    m_builder.EndParagraph();
    (void)WriteContentFile();  // on failure the markup goes into the next file
}

void EpubWriter::SetCharFormat(const MSWordCharFormat& format) { m_builder.SetCharFormat(format); }

bool EpubWriter::BeginParagraph(const MSWordParagraphFormat& format)
{
    m_builder.BeginParagraph(format);
    return true;
}

void EpubWriter::WriteText(std::u16string_view text) { m_builder.WriteText(text); }
void EpubWriter::WriteLetters(std::u16string_view text) { m_builder.WriteLetters(text); }
void EpubWriter::EndParagraph(bool) { m_builder.EndParagraph(); }

int EpubWriter::BeginTextBox(const MSWordTextBox&)
{
    m_builder.BeginTextBox();
    return 1;
}

void EpubWriter::EndTextBox() { m_builder.EndTextBox(); }
void EpubWriter::AddPicture(MSWordPicture& picture, const char* hyperlink) { m_builder.AddPicture(picture, hyperlink); }
void EpubWriter::BeginTable(int, int) { m_builder.BeginTable(); }
void EpubWriter::EndTable() { m_builder.EndTable(); }
void EpubWriter::BeginRow() { m_builder.BeginRow(); }
void EpubWriter::EndRow(int, bool) { m_builder.EndRow(); }
void EpubWriter::BeginCell() { m_builder.BeginCell(); }
void EpubWriter::EndCell(const MSWordTableCell&) { m_builder.EndCell(); }
