/*
 * Builds archives in the ways ZipWriter offers: into a file with Commit, in memory or in pieces
 * with Finish and Flush, from source files and from entries packed beforehand. The results are
 * checked against raw header bytes, against each other, and with Python's zipfile and unzip, so a
 * mistake in the writer cannot be hidden by a matching one in a reader of its own. The tests
 * therefore need both tools installed. Those that touch the disk work inside a TempFolder of their
 * own.
 */
#include "platform/zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ziparchive::ZipError;
using ziparchive::ZipWriter;

namespace {

// Owns a uniquely named folder for one test and removes it with all its contents at the end.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "zipwritertest-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder()
    {
        // Errors go into a code that is not looked at, because an exception leaving a destructor
        // would end the program. The owner's rights are restored first, since removing the
        // contents needs write and search permission on the folder.
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, ignored);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Returns what the command prints to standard output. Its exit status is dropped, and a pipe that
// cannot be opened gives an empty string, so callers must judge success by the text.
std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t count = 0;
    // Appending by count and not as a C string keeps null bytes, which the binary entries contain.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    pclose(pipe);
    return output;
}

// Gives an empty string when the file cannot be opened.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads two bytes, low byte first, so 08 00 gives 8. The casts keep a byte of 0x80 or more from
// being sign-extended where char is signed. The caller makes sure that at + 1 is within the
// string.
unsigned Le16(const std::string& bytes, size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Python's zipfile as an independent reader: one line per entry,
// "name method extra-length size".
std::string ListEntries(const fs::path& archive)
{
    // The shell takes the script in double quotes and the archive path in single quotes, so the
    // path must not contain a single quote itself.
    return RunCommand("/usr/bin/python3 -c \"import sys, zipfile\n"
               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
               "    print(i.filename, i.compress_type, len(i.extra), i.file_size)\" '" +
               archive.string() + "'");
}

}  // namespace

TEST(ZipWriter, FirstEntryIsStoredAtFixedOffsetWithoutExtraField)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "book.epub";
    ZipWriter writer(path);
    writer.AddFile("mimetype", std::string_view("application/epub+zip"));
    writer.AddFolder("META-INF");
    // The backslash has to come out as a forward slash in the listing below, and 500 bytes are
    // long enough to be deflated.
    writer.AddFile("META-INF\\container.xml", std::string(500, 'x'));
    writer.Commit();

    const std::string bytes = ReadBytes(path);
    // The fixed part of a local header takes 30 bytes, the name 8 and the content 20, so the first
    // entry ends at offset 58. Stopping here keeps the reads below inside the string.
    ASSERT_GT(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\3\4"));
    EXPECT_EQ(Le16(bytes, 8), 0u);   // stored
    EXPECT_EQ(Le16(bytes, 26), 8u);  // name length
    EXPECT_EQ(Le16(bytes, 28), 0u);  // extra field length
    EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
    EXPECT_EQ(ListEntries(path),
              "mimetype 0 0 20\nMETA-INF/ 0 0 0\nMETA-INF/container.xml 8 0 500\n");
}

TEST(ZipWriter, EntriesReadBackByteForByte)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "data.zip";
    std::vector<std::uint8_t> binary(70000);
    // i * 7 alone would repeat every 256 bytes; i / 251 adds one more every 251 bytes and so
    // shifts the pattern along the data.
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    {
        ZipWriter writer(path);
        // The carriage return and line feed have to survive, since entries are written without any
        // conversion of line ends.
        writer.AddFile("a/text.txt", std::string_view("line one\r\nline two"));
        writer.AddFile("a/blob.bin", binary);
        writer.AddFile("empty", std::string_view());
        writer.Commit();
    }
    EXPECT_EQ(RunCommand("unzip -p '" + path.string() + "' a/text.txt"), "line one\r\nline two");
    const std::string blob = RunCommand("unzip -p '" + path.string() + "' a/blob.bin");
    EXPECT_EQ(blob, std::string(binary.begin(), binary.end()));
    EXPECT_NE(RunCommand("unzip -tq '" + path.string() + "'").find("No errors"), std::string::npos);
}

// Entries read from files (an archive held in memory, as the EPUB writer packs its
// books): the same bytes and the same stored/deflated choice as entries from memory; a
// file that cannot be read is refused when it is added.
TEST(ZipWriter, EntriesFromFilesReadBackLikeEntriesFromMemory)
{
    TempFolder folder;
    std::string large(70000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    struct Case {
        const char* name;
        std::string data;
        int method;  // zipfile's compress_type: 0 stored, 8 deflated
    };
    // The first text is exactly 20 bytes long, the most that is stored for its length alone. The
    // last two cases hold the same data, so it is the .gz name that makes the difference between
    // deflated and stored.
    const std::vector<Case> cases{{"short.txt", "twenty bytes or less", 0},
                                  {"empty.txt", "", 0},
                                  {"OEBPS/Text/content1.xhtml", large, 8},
                                  {"pack.gz", large, 0}};
    ZipWriter writer;
    for (const Case& c : cases) {
        // c refers into the vector, so the subtraction gives its index and the sources are called
        // 0.in, 1.in and so on. As these differ from the entry names, the name in the archive can
        // come only from the first argument.
        const fs::path file = folder.Path() / (std::to_string(&c - cases.data()) + ".in");
        // The unnamed stream is closed at the end of this statement, so the file is complete when
        // AddFileFrom reads it.
        std::ofstream(file, std::ios::binary) << c.data;
        writer.AddFileFrom(c.name, file);
    }
    // The refused file must leave no trace: the archive finished afterwards lists just the four
    // cases.
    EXPECT_THROW(writer.AddFileFrom("missing", folder.Path() / "missing.in"), ZipError);
    const fs::path path = folder.Path() / "files.zip";
    std::ofstream(path, std::ios::binary) << writer.Finish();

    // One line per case in the form ListEntries prints, such as "short.txt 0 0 20" for the first.
    std::string expected;
    for (const Case& c : cases)
        expected += std::string(c.name) + " " + std::to_string(c.method) + " 0 " + std::to_string(c.data.size()) + "\n";
    EXPECT_EQ(ListEntries(path), expected);
    for (const Case& c : cases)
        EXPECT_EQ(RunCommand("unzip -p '" + path.string() + "' '" + c.name + "'"), c.data) << c.name;
    EXPECT_NE(RunCommand("unzip -tq '" + path.string() + "'").find("No errors"), std::string::npos);
}

TEST(ZipWriter, ChoosesStoredForShortOrCompressedEntries)
{
    struct Case {
        const char* name;
        size_t length;
        bool stored;
    };
    // Pins the limits of the choice: 20 bytes are stored and 21 deflated, whatever the name
    // mimetype suggests. Extensions are compared with regard to case, so x.Z is stored and x.z is
    // not.
    const Case cases[] = {
        {"mimetype", 20, true},      {"OEBPS/content.opf", 21, false}, {"Images/a.zip", 5000, true},
        {"x.tgz", 5000, true},       {"x.gz", 5000, true},             {"x.Z", 5000, true},
        {"x.z", 5000, false},        {"image0.jpeg", 5000, false},     {"empty", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZipWriter::IsStored(c.name, c.length), c.stored);
    }
}

TEST(ZipWriter, DiscardedArchiveLeavesNoFileAndKeepsAnOldOne)
{
    TempFolder folder;
    const fs::path fresh = folder.Path() / "fresh.zip";
    {
        // The writer goes out of scope without Commit, which discards the archive.
        ZipWriter writer(fresh);
        writer.AddFile("a", std::string_view("abc"));
    }
    EXPECT_FALSE(fs::exists(fresh));

    const fs::path old = folder.Path() / "old.zip";
    std::ofstream(old) << "previous contents";
    {
        ZipWriter writer(old);
        writer.AddFile("a", std::string_view("abc"));
    }
    EXPECT_EQ(ReadBytes(old), "previous contents");
    EXPECT_EQ(fs::directory_iterator(folder.Path()) == fs::directory_iterator(), false);
    // Counts one entry, old.zip, so neither discarded writer left a temporary file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(ZipWriter, UnwritableTargetFailsWithError)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "missing-folder" / "book.zip";
    // The block covers construction, adding and committing, so the test does not depend on which
    // of the three steps reports the missing folder.
    EXPECT_THROW(
        {
            ZipWriter writer(path);
            writer.AddFile("a", std::string_view("abc"));
            writer.Commit();
        },
        ZipError);
    EXPECT_FALSE(fs::exists(path));
}

TEST(ZipWriter, NothingCanBeAddedAfterCommit)
{
    TempFolder folder;
    ZipWriter writer(folder.Path() / "a.zip");
    writer.AddFile("a", std::string_view("abc"));
    writer.Commit();
    // Commit ends the writer's life as a builder: both a further entry and a second Commit are
    // refused.
    EXPECT_THROW(writer.AddFile("b", std::string_view("x")), ZipError);
    EXPECT_THROW(writer.Commit(), ZipError);
}

TEST(ZipWriter, ArchiveWithoutEntriesIsAnError)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "empty.zip";
    ZipWriter writer(path);
    // The error comes from Commit, as a writer without entries can be constructed, and no file may
    // appear at the path.
    EXPECT_THROW(writer.Commit(), ZipError);
    EXPECT_FALSE(fs::exists(path));
}

TEST(ZipWriter, ArchiveInMemoryHasTheSameLayoutAsOneOnDisk)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "memory.epub";
    ZipWriter writer;
    writer.AddFile("mimetype", std::string_view("application/epub+zip"));
    writer.AddFolder("META-INF");
    writer.AddFile("META-INF\\container.xml", std::string(500, 'x'));
    EXPECT_THROW(writer.Commit(), ZipError) << "an archive in memory has no file to go to";
    // A second writer gets the same entries, so the result does not depend on the state the failed
    // Commit left behind.
    ZipWriter again;
    again.AddFile("mimetype", std::string_view("application/epub+zip"));
    again.AddFolder("META-INF");
    again.AddFile("META-INF\\container.xml", std::string(500, 'x'));
    const std::string bytes = again.Finish();
    // Has to come before the bytes are saved below: up to here an archive in memory must have put
    // nothing into the folder.
    EXPECT_TRUE(fs::is_empty(folder.Path()));
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_GT(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
    EXPECT_EQ(ListEntries(path), "mimetype 0 0 20\nMETA-INF/ 0 0 0\nMETA-INF/container.xml 8 0 500\n");
    EXPECT_NE(RunCommand("unzip -tq '" + path.string() + "'").find("No errors"), std::string::npos);
}

// An archive handed out in pieces is the archive Finish returns whole, byte for byte,
// in pieces no larger than 64 KB (a stored entry of 200 KB spans several).
TEST(ZipWriter, ArchiveInPiecesIsTheWholeArchive)
{
    std::string packed(200000, '\0');
    // Spreads the index over the bits of the product and keeps eight of them, which gives varied
    // bytes. The .gz name below has them stored at full length.
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Gives both writers the same entries in the same order, without which their archives could
    // not be compared byte for byte.
    const auto fill = [&packed](ZipWriter& writer) {
        writer.AddFile("mimetype", std::string_view("application/epub+zip"));
        writer.AddFile("OEBPS/Images/pack.gz", packed);
        writer.AddFile("OEBPS/Text/content1.xhtml", std::string(3000, 'x'));
    };
    ZipWriter whole;
    fill(whole);
    const std::string expected = whole.Finish();
    ZipWriter pieces;
    fill(pieces);
    std::string joined;
    int count = 0;
    pieces.Finish([&](std::span<const std::uint8_t> piece) {
        EXPECT_GT(piece.size(), 0u);
        EXPECT_LE(piece.size(), 64u * 1024);
        joined.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        ++count;
    });
    // Holds only if the .gz entry was stored; deflating it could have made the archive smaller
    // than its input.
    EXPECT_GT(expected.size(), packed.size());
    EXPECT_EQ(joined, expected);
    // 200,000 bytes at no more than 65,536 per piece need at least four pieces.
    EXPECT_GE(count, 4);

    // Handed out entry by entry as they are added, then the rest: the same archive, and
    // nothing more than the last entry held at a time.
    ZipWriter flushed;
    std::string streamed;
    const auto sink = [&streamed](std::span<const std::uint8_t> piece) {
        EXPECT_LE(piece.size(), 64u * 1024);
        streamed.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    };
    flushed.AddFile("mimetype", std::string_view("application/epub+zip"));
    flushed.Flush(sink);
    flushed.AddFile("OEBPS/Images/pack.gz", packed);
    flushed.Flush(sink);
    // The large entry must already have gone out here, before the last entry is added and before
    // Finish.
    EXPECT_GT(streamed.size(), packed.size());
    flushed.AddFile("OEBPS/Text/content1.xhtml", std::string(3000, 'x'));
    // Whole, it would lack what went out.
    EXPECT_THROW((void)flushed.Finish(), ZipError);
    flushed.Finish(sink);
    // Equality also covers the directory at the end, whose offsets have to count the bytes already
    // flushed. It shows too that the refused Finish above did no harm.
    EXPECT_EQ(streamed, expected);
}

// Files compressed by Packers on threads of their own and added in order make the archive
// AddFile makes of them, byte for byte: stored and deflated, text and pictures (each of
// its own level), a packer reused for several files.
TEST(ZipWriter, FilesPackedOnOtherThreadsMakeTheArchiveAddFileMakes)
{
    std::string noise(70000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string prose;
    // The running number and the changing remainder make the lines differ, while the repeated
    // markup still compresses well.
    for (int i = 0; prose.size() < 120000; ++i)
        prose += "<p id=\"p" + std::to_string(i) + "\">Line " + std::to_string(i * 7919 % 1000) + " of the book.</p>\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"mimetype", "application/epub+zip"},      // stored: short
        {"OEBPS\\Text\\content1.xhtml", prose},      // deflated at the text level
        {"OEBPS/Images/picture.png", noise},        // deflated at the picture level
        {"OEBPS/Images/pack.gz", noise},            // stored: compressed already
        {"OEBPS/Text/content2.xhtml", prose.substr(5000)},
        {"OEBPS/Text/empty.xhtml", ""},
    };
    ZipWriter direct;
    for (const auto& [name, data] : files)
        direct.AddFile(name, data);
    const std::string expected = direct.Finish();

    std::vector<ZipWriter::PackedFile> packed(files.size());
    // One packer per thread, so no packer is used by two threads at once.
    std::vector<ZipWriter::Packer> packers(2);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run; the rest
    // is captured by reference and outlives them.
    for (std::size_t t = 0; t < packers.size(); ++t)
        threads.emplace_back([&, t] {
            // Thread 0 takes files 0, 2 and 4, thread 1 takes 1, 3 and 5. No two threads write the
            // same element and packed already has its full size, so no lock is needed. The first
            // packer thus goes from a stored entry to a picture and then to text, and nothing of
            // one file may carry over into the next.
            for (std::size_t i = t; i < files.size(); i += packers.size()) {
                const std::string& data = files[i].second;
                packed[i] = packers[t].Pack(files[i].first,
                                            {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
            }
        });
    // The results may be read only after the joins, which also make the threads' writes visible
    // here.
    for (std::thread& thread : threads)
        thread.join();
    ZipWriter gathered;
    // Entries are added in list order, whichever thread finished first, because the order decides
    // the bytes of the archive.
    for (const ZipWriter::PackedFile& file : packed)
        gathered.AddPacked(file);
    EXPECT_EQ(gathered.Finish(), expected);
}

// Past 65,535 entries the classic end record cannot hold the count: the archive gets the
// ZIP64 records, and independent readers see every entry.
TEST(ZipWriter, ArchiveOfManyEntriesGetsZip64Records)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "many.zip";
    // 65 entries more than the 65,535 that fit the 16-bit count.
    constexpr int kCount = 65600;
    {
        ZipWriter writer(path);
        // Each entry contains its own number, so reading e65599 as 65599 shows that the last
        // directory record points to the right data.
        for (int i = 0; i < kCount; ++i)
            writer.AddFile("e" + std::to_string(i), std::to_string(i));
        writer.Commit();
    }
    EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "print(len(z.infolist()), z.read('e0'), z.read('e65599'))\" '" +
                         path.string() + "'"),
              "65600 b'0' b'65599'\n");
    EXPECT_NE(RunCommand("unzip -tq '" + path.string() + "'").find("No errors"), std::string::npos);
}

// A name outside ASCII is marked as UTF-8, so readers do not take it for a code page.
TEST(ZipWriter, NonAsciiNamesAreMarkedUtf8)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "names.zip";
    {
        ZipWriter writer(path);
        writer.AddFile("plain.txt", std::string_view("one"));
        // C3 A4 is the UTF-8 form of U+00E4, which Python's ascii() prints as \xe4.
        writer.AddFile("Bild\xC3\xA4.txt", std::string_view("two"));
        writer.Commit();
    }
    // Bit 0x800 of the flags marks a UTF-8 name and prints as 2048 when set; the plain ASCII name
    // has to leave it clear. ascii() keeps the output independent of the locale.
    EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"import sys, zipfile\n"
                         "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(ascii(i.filename), i.flag_bits & 0x800)\" '" +
                         path.string() + "'"),
              "'plain.txt' 0\n'Bild\\xe4.txt' 2048\n");
}

// The committed archive has the mode a new file gets under the process's mask, not the
// private mode of the temporary file it was written as.
TEST(ZipWriter, CommittedArchiveTakesTheModeOfANewFile)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "mode.zip";
    // A new file asks for 0666, and the mask 027 leaves 0640 of it: read and write for the owner,
    // read for the group.
    const mode_t old = umask(027);
    {
        ZipWriter writer(path);
        writer.AddFile("a", std::string_view("abc"));
        writer.Commit();
    }
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    umask(old);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
