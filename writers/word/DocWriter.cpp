#include "writers/word/DocWriter.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/olestorage/CompoundFile.h"
#include "platform/olestorage/OleStream.h"
#include "writers/word/StyleSheet.h"

#include <filesystem>
#include <stdexcept>

namespace {

// Stream names of a Word document.
constexpr const char* kCompObjStream = "\x01" "CompObj";
constexpr const char* kTableStream = "1Table";
constexpr const char* kDocumentStream = "WordDocument";
constexpr std::size_t kMiniStreamCutoff = 4096;
constexpr const char* kDataStream = "Data";

}  // namespace

DocWriter::DocWriter() { ResetState(); }

DocWriter::~DocWriter() { Abandon(); }

void DocWriter::Abandon() noexcept
{
    m_file.reset();
    m_out.reset();  // removes the temporary file
    try {
        ResetState();
    } catch (...) {
        // Out of memory: Open resets again before anything is written.
    }
}

bool DocWriter::Open(std::u16string_view path, int /*options*/)
{
    Abandon();
    try {
        // std::filesystem converts the UTF-16 path to the system's UTF-8.
        // The compound file is laid out in memory and published through the one
        // temporary-file road of the writers.
        m_out = OutputFile::Create(std::filesystem::path(std::u16string(path)));
        if (!m_out)
            throw std::runtime_error("no file can be made there");
        m_file = std::make_unique<olestorage::CompoundFile>();
        m_drawing.SpillFinishedShapes();
        m_file->CreateStream(kCompObjStream).Write(CompObjBlock());
        m_table = &m_file->CreateStream(kTableStream);
        m_document = &m_file->CreateStream(kDocumentStream);
        m_data = &m_file->CreateStream(kDataStream);
        m_created = olestorage::FileTimeNow().value;
        const ByteBuffer styles = StyleSheetBlock();
        m_table->Write(styles);
        m_fib.SetPair(Fib::kStshfOrig, 0, static_cast<std::uint32_t>(styles.size()));
        m_fib.SetPair(Fib::kStshf, 0, static_cast<std::uint32_t>(styles.size()));
        m_document->Write(m_fib.Bytes());
        return true;
    } catch (const std::exception& e) {
        Log("DocWriter: cannot create \"%s\": %s", Utf16ToUtf8(path).c_str(), e.what());
        m_file.reset();
        m_out.reset();
        ResetState();
        return false;
    }
}

bool DocWriter::Close()
{
    if (!m_file) {
        ResetState();
        return false;
    }
    bool complete = false;
    try {
        FinishText();
        const PageTables pages = WritePropertyPages();
        m_drawing.WriteWordBlips(*m_document);
        m_fib.SetCbMac(static_cast<std::uint32_t>(m_document->Length()));
        // Word's main stream always lies in the file's regular sectors; a short document
        // would fall under the 4096-byte mini-stream cut-off, and antiword then refuses it
        // ("text stream too small"). Zeros after cbMac are not read by anyone.
        if (m_document->Length() < kMiniStreamCutoff)
            m_document->PadTo(kMiniStreamCutoff);
        WriteTableStreamStructures(pages);
        m_document->Seek(0);
        m_document->Write(m_fib.Bytes());
        if (m_data->Length() == 0)
            m_file->RemoveStream(kDataStream);
        WriteSummaryProperties();
        m_file->LayOut([this](std::span<const std::uint8_t> bytes) { m_out->Write(bytes); });
        if (!m_out->Commit())
            throw std::runtime_error("the file cannot be written or renamed onto its name");
        complete = true;
    } catch (const std::exception& e) {
        // The temporary file goes with the OutputFile; the target stays as it was.
        Log("DocWriter: cannot write \"%s\": %s", m_out->Target().c_str(), e.what());
        complete = false;
    }
    m_file.reset();
    m_out.reset();
    ResetState();
    return complete;
}

void DocWriter::ResetState()
{
    m_document = m_table = m_data = nullptr;
    m_fib.Reset();
    m_created = 0;
    m_title.clear();
    m_subject.clear();
    m_keywords.clear();
    m_author.clear();
    m_application.clear();
    m_pageCount = 0;
    m_fonts.Reset();
    m_currentFont = 0;
    m_lastFace.reset();
    m_lastFaceFont = 0;
    m_drawing.Reset();
    for (auto& story : m_stories)
        story.Clear();
    m_story = kMainStory;
    m_format = {};
    m_formatSet = false;
    m_formatLink.reset();
    m_pageWidth = m_pageHeight = 0;
    m_hasTextArea = false;
    m_areaLeft = m_areaTop = m_areaRight = m_areaBottom = 0;
    m_flowY = 0;
    m_flowMode = false;
    m_firstParagraphInArea = false;
    m_openLink.clear();
    m_fieldOpen = false;
    m_separatorWritten = false;
    m_fieldStory = kMainStory;
    m_bookmarks.clear();
    m_bookmarkEnds.clear();
    m_mainFields.clear();
    m_textBoxFields.clear();
    m_anchors.clear();
    m_textBoxes.clear();
    m_turnedTexts.clear();
    m_flowBoxIds.clear();
    m_currentBox = {};
    m_inTextBox = false;
    m_textBoxWritten = false;
    m_inTable = false;
    m_tableX = m_tableY = 0;
    m_inRow = m_inCell = false;
    m_rowCount = 0;
    m_cells.clear();
}
