/*
 * Feeds argument lists to the command line parser and compares the launch mode, input files,
 * format name and output folder it reports. A table covers switches and plain file names, with a
 * new parser for each row. Two further tests cover list files, one written to a temporary file
 * that must exist while the parser runs, the other absent from the disk.
 */
#include "ui/CommandLineParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Join(const std::vector<const char*>& arguments)
{
    std::string text;
    for (const char* argument : arguments)
        text += std::string(argument) + " ";
    return text;
}

class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        // mkstemp replaces the X characters in place, so it needs a writable buffer, and the final
        // path is known only after the call. It also creates and opens the file; the descriptor is
        // not needed because the bytes are written through the path.
        std::string pattern = (std::filesystem::temp_directory_path() / "folvane-list-XXXXXX").string();
        int fd = ::mkstemp(pattern.data());
        ::close(fd);
        m_path = pattern;
        // The unnamed stream is closed at the end of this statement, so the bytes are on file
        // before the constructor returns.
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

} // namespace

TEST(CommandLineParser, ReadsSwitchesAndInputFiles)
{
    struct Case {
        std::vector<const char*> arguments;
        LaunchMode mode;
        std::vector<std::u16string> inputs;
        std::u16string format;
        std::u16string outputFolder;
    };
    const Case cases[] = {
        {{}, LM_NORMAL, {}, u"", u""},
        {{"a.pdf", "/home/u/b.pdf"}, LM_NORMAL, {u"a.pdf", u"/home/u/b.pdf"}, u"", u""},
        {{"-w", "a.pdf"}, LM_BATCH, {u"a.pdf"}, u"", u""},
        // A leading "/" is an absolute path, never a switch.
        {{"/w", "/tmp/x.pdf"}, LM_NORMAL, {u"/w", u"/tmp/x.pdf"}, u"", u""},
        // Switch words are case-sensitive; unknown switches are ignored.
        {{"-W", "-Format", "-x", "a.pdf"}, LM_NORMAL, {u"a.pdf"}, u"", u""},
        {{"-format", "doc", "a.pdf"}, LM_NORMAL, {u"a.pdf"}, u"doc", u""},
        {{"-outputdir", "/out", "a.pdf"}, LM_NORMAL, {u"a.pdf"}, u"", u"/out"},
        // A launch switch does not consume the pending value.
        {{"-format", "-w", "epub", "b.pdf"}, LM_BATCH, {u"b.pdf"}, u"epub", u""},
        // The last launch switch wins.
        {{"-w", "-preprocess", "job.ini"}, LM_PREPROCESS, {u"job.ini"}, u"", u""},
        {{"-printerclient", "job.ini"}, LM_PRINTER_CLIENT, {u"job.ini"}, u"", u""},
        // Empty arguments, a lone "-" and a pending value without a value are ignored.
        {{"", "-", "a.pdf", "-outputdir"}, LM_NORMAL, {u"a.pdf"}, u"", u""},
        {{"-l"}, LM_NORMAL, {}, u"", u""},
        {{"\xC3\xA9t\xC3\xA9.pdf"}, LM_NORMAL, {u"\u00e9t\u00e9.pdf"}, u"", u""},
    };
    // With a new parser per row, a mode or pending value cannot leak into the next. In the row
    // "-format", "-w", "epub", "b.pdf", the format stays pending across "-w", takes "epub", and
    // "b.pdf" is left as input.
    for (const Case& c : cases) {
        SCOPED_TRACE(Join(c.arguments));
        CommandLineParser parser;
        parser.ParseCommandLine(c.arguments);
        EXPECT_EQ(parser.GetLaunchMode(), c.mode);
        EXPECT_EQ(parser.GetInputFiles(), c.inputs);
        EXPECT_EQ(parser.GetFormatName(), c.format);
        EXPECT_EQ(parser.GetOutputFolder(), c.outputFolder);
    }
}

TEST(CommandLineParser, ListFileNamesTakeTheListFilesPlace)
{
    // Covers the line forms at once: a CR before the LF is dropped, a blank line yields an empty
    // name, UTF-8 is decoded, and the last name counts without a line end.
    TempFile list("one.pdf\r\n\n/abs/tw\xC3\xB6.pdf\nlast.pdf");
    // Keeps the string alive, as the argument list holds just its c_str() pointer.
    std::string path = list.Path();
    std::vector<const char*> arguments = {"first.pdf", "-w", "-l", path.c_str(), "after.pdf"};
    CommandLineParser parser;
    parser.ParseCommandLine(arguments);
    EXPECT_EQ(parser.GetLaunchMode(), LM_BATCH);
    const std::vector<std::u16string> expected = {u"first.pdf", u"one.pdf",  u"", u"/abs/tw\u00f6.pdf",
                                                  u"last.pdf",  u"after.pdf"};
    EXPECT_EQ(parser.GetInputFiles(), expected);
}

TEST(CommandLineParser, MissingListFileAddsNothing)
{
    // The unreadable path is still consumed as the value of "-l", so it does not turn up as an
    // input file itself.
    std::vector<const char*> arguments = {"-l", "/nonexistent/folvane/list.txt", "a.pdf"};
    CommandLineParser parser;
    parser.ParseCommandLine(arguments);
    EXPECT_EQ(parser.GetInputFiles(), std::vector<std::u16string>{u"a.pdf"});
}
