/*
 * Holds CachedFileInput to the behaviour of qpdf's own FileInputSource by running both over the
 * same bytes and comparing what they report. Test files are written to a temporary directory,
 * scripts of steps are built for their size, and Perform turns each step's outcome into text that
 * must be equal on both sides. An input keeps its position from step to step, so the order within
 * a script matters. Further tests append bytes held in memory, shrink an open file, count reads of
 * the file, and let QPDF parse whole documents through each input.
 */
#include "platform/pdfl/internal/CachedFileInput.h"

#include "tests/platform/pdfl/FontTestSupport.h"
#include "tests/support/TestResources.h"

#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace pdfl::testing {
namespace {

using detail::CachedFileInput;
namespace fs = std::filesystem;

// Signed like qpdf's offsets, so that sums such as kBlock * 0 - 2 give a negative offset and not a
// huge unsigned one.
constexpr auto kBlock = static_cast<qpdf_offset_t>(CachedFileInput::kBlockSize);

fs::path TempFile(const std::string& name, const std::string& bytes)
{
    // The process id keeps test processes running side by side from overwriting each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("folvane-cached-input-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    // The unnamed stream is destroyed at the end of the statement, so the bytes are written out
    // and the file closed before anyone opens the path. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::shared_ptr<CachedFileInput> OursOn(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    // The input is named by its path, as in QpdfsOn, because the name appears in error messages
    // and those are compared as text.
    return std::make_shared<CachedFileInput>(path.string(), fd);
}

std::shared_ptr<FileInputSource> QpdfsOn(const fs::path& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path.string());
    // The last argument makes the FileInputSource close the FILE when it is destroyed.
    return std::make_shared<FileInputSource>(path.c_str(), file, true);
}

enum class Op { Seek, Read, FindEol, PeekByte, Rewind };
// Fields that an operation does not use keep their defaults, so kEol and the like name only the
// operation.
struct Step {
    Op op;
    qpdf_offset_t offset = 0;  // Seek
    int whence = SEEK_SET;     // Seek
    std::size_t length = 0;    // Read
};

Step SeekTo(qpdf_offset_t offset, int whence = SEEK_SET) { return {Op::Seek, offset, whence}; }
Step Read(std::size_t length) { return {Op::Read, 0, SEEK_SET, length}; }
const Step kEol{Op::FindEol};
// Reads a byte and unreads it, the one use qpdf makes of unreading.
const Step kPeek{Op::PeekByte};
const Step kRewind{Op::Rewind};

// What one step did, as text: its result, the bytes read, the position and the last offset.
std::string Perform(InputSource& in, const Step& step)
{
    std::string out;
    try {
        switch (step.op) {
        case Op::Seek: in.seek(step.offset, step.whence); break;
        case Op::Read: {
            std::string bytes(step.length, '\0');
            const std::size_t n = in.read(bytes.data(), bytes.size());
            // Cuts the buffer to what was read, so a short read is compared without the zero
            // filling.
            bytes.resize(n);
            out = "read " + std::to_string(n) + " [" + bytes + "]";
            break;
        }
        case Op::FindEol: out = "eol " + std::to_string(in.findAndSkipNextEOL()); break;
        case Op::PeekByte: {
            char byte = 0;
            const std::size_t n = in.read(&byte, 1);
            // At the end of the file nothing was read, so there is no byte to put back.
            if (n == 1) in.unreadCh(byte);
            out = "peek " + std::to_string(n) + " [" + std::string(n, byte) + "]";
            break;
        }
        case Op::Rewind: in.rewind(); break;
        }
    } catch (const QPDFExc& e) {
        // An exception becomes part of the text, so both inputs must fail at the same step with
        // the same type and message.
        out = std::string("QPDFExc ") + e.what();
    } catch (const QPDFSystemError& e) {
        out = std::string("QPDFSystemError ") + e.what();
    }
    // Position and last offset are added even after an error, so a wrong position shows at the
    // step that caused it and not at some later read.
    return out + " at " + std::to_string(in.tell()) + " last " + std::to_string(in.getLastOffset());
}

void ExpectSameAsQpdf(const fs::path& path, const std::vector<Step>& steps)
{
    auto ours = OursOn(path);
    auto qpdfs = QpdfsOn(path);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string expected = Perform(*qpdfs, steps[i]);
        // The assertion leaves this helper at the first difference, since the steps after it would
        // start from unlike positions and only repeat the failure.
        ASSERT_EQ(Perform(*ours, steps[i]), expected) << "step " << i;
    }
}

// Files whose line ends and lines without an end sit across the block edges.
std::string EdgeFile()
{
    std::string bytes(3 * kBlock + 100, 'x');
    // Changing letters among the x's make a read from the wrong offset or the wrong block visible.
    for (qpdf_offset_t i = 0; i < static_cast<qpdf_offset_t>(bytes.size()); i += 97) bytes[i] = char('a' + i % 26);
    // The carriage return is the last byte of the first block and the newline the first of the
    // second, so a search must carry on over the edge to skip both.
    bytes.replace(kBlock - 1, 2, "\r\n");
    bytes.replace(kBlock + 40, 1, "\n");
    // Three of these eight bytes lie before the edge and five after it, so one run of mixed line
    // ends has to be skipped across two blocks.
    bytes.replace(2 * kBlock - 3, 8, "\n\r\n\r\n\n\r\n");
    // From 2 * kBlock + 5 no line ends until the last byte: longer than one search window.
    bytes.back() = '\n';
    return bytes;
}

struct FileCase {
    const char* name;
    std::string bytes;
};

std::vector<FileCase> Files()
{
    return {{"empty", ""}, {"short", "%PDF\r\n\r\nab"}, {"eol-only", "\r\n\n"}, {"edges", EdgeFile()}};
}

// The size sets the offsets near the end of the file. For the empty file size - 1 is -1, so that
// script also covers a seek to before the start.
std::vector<std::pair<const char*, std::vector<Step>>> Scripts(qpdf_offset_t size)
{
    std::vector<Step> sequential;
    for (int i = 0; i < 420; ++i) sequential.push_back(Read(128));
    std::vector<Step> lines{kRewind};
    for (int i = 0; i < 12; ++i) lines.push_back(kEol);
    std::vector<Step> edges;
    for (qpdf_offset_t at : {qpdf_offset_t(0), kBlock - 2, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock - 4,
                             2 * kBlock - 1, 2 * kBlock + 5, size - 1, size, size + 5, 10 * kBlock}) {
        // Each operation is preceded by a fresh seek to the same offset, so the read, the search
        // and the peek all start there and not where the last one stopped.
        for (const Step& s : {SeekTo(at), Read(5), SeekTo(at), kEol, Read(3), SeekTo(at), kPeek, Read(2)})
            edges.push_back(s);
    }
    // In the relative seeks, -size - 1 from the end lands one byte before the file; the rewind and
    // read after it show that the input still works once a seek has failed. The zero-length read
    // is made past the end.
    return {
        {"sequential reads", sequential},
        {"line by line", lines},
        {"around block edges", edges},
        {"relative seeks",
         {SeekTo(-3, SEEK_END), Read(10), SeekTo(2, SEEK_CUR), Read(4), SeekTo(-1, SEEK_CUR), Read(1), SeekTo(0, SEEK_END),
          Read(1), SeekTo(100, SEEK_END), Read(1), SeekTo(100, SEEK_END), Read(0), SeekTo(-1, SEEK_SET), Read(2),
          SeekTo(-size - 1, SEEK_END), kRewind, Read(3)}},
        {"long reads",
         {SeekTo(5), Read(3 * CachedFileInput::kBlockSize), Read(CachedFileInput::kBlockSize), SeekTo(kBlock - 7),
          Read(CachedFileInput::kBlockSize + 9), Read(10240), Read(10240), Read(10240)}},
        {"unread then search", {kPeek, Read(1), kPeek, kEol, kPeek, Read(1), kEol, kEol}},
    };
}

TEST(CachedFileInputTest, ReadsSeeksAndSearchesLikeQpdfsFileInput)
{
    for (const FileCase& file : Files()) {
        const fs::path path = TempFile(file.name, file.bytes);
        // Every script starts with a newly opened pair, so nothing cached by one script can help
        // or hide a fault in the next.
        for (const auto& [name, steps] : Scripts(static_cast<qpdf_offset_t>(file.bytes.size()))) {
            SCOPED_TRACE(std::string(file.name) + ": " + name);
            ExpectSameAsQpdf(path, steps);
        }
    }
}

TEST(CachedFileInputTest, ARandomWalkMatchesQpdfsFileInput)
{
    const std::string bytes = EdgeFile();
    const fs::path path = TempFile("walk", bytes);
    std::mt19937 random(25);
    std::vector<Step> steps;
    const auto size = static_cast<qpdf_offset_t>(bytes.size());
    // Offsets go up to ten bytes past the end, so some seeks land where there is nothing to read.
    std::uniform_int_distribution<qpdf_offset_t> offset(0, size + 10);
    std::uniform_int_distribution<std::size_t> length(0, 300);
    for (int i = 0; i < 3000; ++i) {
        switch (random() % 6) {
        case 0: steps.push_back(SeekTo(offset(random))); break;
        // Picks a block edge or one or two bytes before it. With edge 0 the offset can be -1 or
        // -2, which must be refused alike by both.
        case 1: steps.push_back(SeekTo(kBlock * qpdf_offset_t(random() % 4) - qpdf_offset_t(random() % 3))); break;
        case 2: steps.push_back(kEol); break;
        case 3: steps.push_back(kPeek); break;
        // Two of the six values come here, so about a third of the steps are reads, some of them
        // of length 0.
        default: steps.push_back(Read(length(random))); break;
        }
    }
    ExpectSameAsQpdf(path, steps);
}

TEST(CachedFileInputTest, BytesAppendedAfterTheFileReadAsThoughTheFileHadThem)
{
    const std::string bytes = EdgeFile();
    const fs::path whole = TempFile("whole", bytes);
    // Where the file ends and the appended bytes begin: the start, a block edge, a line end
    // at a block edge, and a stretch without line ends.
    for (const qpdf_offset_t split : {qpdf_offset_t(0), kBlock - 1, kBlock, 2 * kBlock - 2, 2 * kBlock + 9}) {
        SCOPED_TRACE("appended from " + std::to_string(split));
        // The file holds exactly the bytes before the split, which is why the same number is later
        // given to AppendAfter. With split 0 the file is empty and everything comes from memory.
        const fs::path head = TempFile("head", bytes.substr(0, static_cast<std::size_t>(split)));
        // One shared, constant string serves the inputs of all scripts for this split.
        const auto tail = std::make_shared<const std::string>(bytes.substr(static_cast<std::size_t>(split)));
        for (const auto& [name, steps] : Scripts(static_cast<qpdf_offset_t>(bytes.size()))) {
            SCOPED_TRACE(name);
            // Named as the whole file, so that errors read alike.
            const int fd = ::open(head.c_str(), O_RDONLY | O_CLOEXEC);
            CachedFileInput ours(whole.string(), fd);
            ours.AppendAfter(split, tail);
            // The reference reads the complete file from disk, so any trace of the seam shows as a
            // difference.
            auto qpdfs = QpdfsOn(whole);
            for (std::size_t i = 0; i < steps.size(); ++i)
                ASSERT_EQ(Perform(ours, steps[i]), Perform(*qpdfs, steps[i])) << "step " << i;
        }
    }
}

TEST(CachedFileInputTest, SmallReadsReachTheFileOncePerBlock)
{
    const fs::path path = TempFile("edges", EdgeFile());
    auto ours = OursOn(path);
    char byte = 0;
    std::size_t bytesRead = 0;
    // Later passes go back over blocks already read. The file takes up four blocks, three full
    // ones and a rest of 100 bytes, so the limit below is far under one read per byte.
    for (int pass = 0; pass < 3; ++pass) {
        ours->rewind();
        while (ours->read(&byte, 1) == 1) ++bytesRead;
    }
    EXPECT_EQ(bytesRead, 3 * EdgeFile().size());
    // The four blocks once, and a look for more at the end of each pass.
    EXPECT_LT(ours->FileReads(), 16u);
}

TEST(CachedFileInputTest, FailuresAndAShrinkingFileMatchQpdfsFileInput)
{
    // A directory opens but every read of it fails.
    const fs::path dir = TempFile("probe", "").parent_path() / "a-directory";
    // The parent directory exists by now because TempFile created it for the probe file.
    fs::create_directories(dir);
    ExpectSameAsQpdf(dir, {Read(10), kEol, SeekTo(3), Read(1), SeekTo(-1)});

    const std::string bytes = EdgeFile();
    const fs::path path = TempFile("shrinking", bytes);
    auto ours = OursOn(path);
    auto qpdfs = QpdfsOn(path);
    // Both inputs read from the start before the cut, so a cached block is already in place when
    // the file changes.
    for (InputSource* in : {static_cast<InputSource*>(ours.get()), static_cast<InputSource*>(qpdfs.get())})
        Perform(*in, Read(10));
    // Cut while open: reads past the new end find nothing and leave the position at it, and
    // what was read before the cut is not found after it.
    fs::resize_file(path, 100);
    // After the cut 100 bytes are left: the read at 3 * kBlock finds nothing, the one at 50 gets
    // its ten bytes, and the last asks for twenty from 90 but can get only ten.
    for (const Step& s : {SeekTo(3 * kBlock), Read(10), SeekTo(50), Read(10), kEol, SeekTo(2 * kBlock), kEol,
                          SeekTo(0, SEEK_END), kEol, SeekTo(90), Read(20)})
        EXPECT_EQ(Perform(*ours, s), Perform(*qpdfs, s));
}

// What qpdf makes of a file: every object, every stream's raw bytes, the pages, the
// warnings, or the error that stopped it.
std::string ReadWhole(std::shared_ptr<InputSource> input, bool recover)
{
    std::string out;
    try {
        QPDF q;
        // Keeps warnings from being printed; they are still collected and are read back with
        // getWarnings below.
        q.setSuppressWarnings(true);
        q.setAttemptRecovery(recover);
        q.processInputSource(std::move(input));
        out += "pages " + std::to_string(q.getAllPages().size()) + "\n";
        for (QPDFObjectHandle& o : q.getAllObjects()) {
            out += o.getObjGen().unparse(' ') + ": ";
            // An object that cannot be resolved puts its error in the listing, and the objects
            // after it are still compared.
            try {
                out += o.unparseResolved();
                // Fetching the raw data makes qpdf read the stream through the input under test;
                // its length goes into the text.
                if (o.isStream()) out += " raw " + std::to_string(o.getRawStreamData()->getSize());
            } catch (const std::exception& e) {
                out += std::string("error ") + e.what();
            }
            out += "\n";
        }
        for (const QPDFExc& w : q.getWarnings()) out += std::string("warning ") + w.what() + "\n";
    } catch (const std::exception& e) {
        // The error is added to what was gathered before it, so how far the reading got is
        // compared as well.
        out += std::string("error ") + e.what();
    }
    return out;
}

TEST(CachedFileInputTest, DamagedFilesReadAsWithQpdfsFileInput)
{
    std::vector<fs::path> files;
    for (const char* name : {"truncated.pdf", "bad-startxref.pdf", "no-xref.pdf", "bad-flate.pdf", "not-pdf.pdf"})
        files.emplace_back(PdfFixture(std::string("broken/") + name));
    files.emplace_back(PdfFixture("content-gs.pdf"));
    // A file cut in the middle of an object stream's data.
    std::ifstream whole(folvane::testing::CorpusDir() / "prose/groff-gs.pdf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // Also stops the test when the corpus file could not be opened, since the string would then be
    // empty.
    ASSERT_GT(bytes.size(), 100000u);
    bytes.resize(bytes.size() * 2 / 3);
    files.push_back(TempFile("cut-groff.pdf", bytes));
    for (const fs::path& file : files) {
        // With recovery off, qpdf does not try to rebuild a damaged cross-reference table, so the
        // two settings take different paths through the input.
        for (bool recover : {true, false}) {
            SCOPED_TRACE(file.string() + (recover ? " recovering" : " not recovering"));
            // Each run gets a new input, because ReadWhole takes it over and parsing moves its
            // position.
            const std::string expected = ReadWhole(QpdfsOn(file), recover);
            EXPECT_EQ(ReadWhole(OursOn(file), recover), expected);
        }
    }
}

}  // namespace
}  // namespace pdfl::testing
