/*
 * Turns the arguments into input paths, a launch mode, a format name and an output folder.
 * ParseParam handles one argument at a time and remembers in m_pending which value the last
 * value-taking switch awaits, so arguments must arrive in command-line order.
 */
#include "ui/CommandLineParser.h"

#include "foundation/TextConversions.h"

#include <cstdio>
#include <memory>

namespace {

// A list-file line longer than this is taken in pieces, each an entry of its own,
// so a hostile file cannot make one line grow without bound. Far above the longest
// path Linux accepts (4096 bytes).
constexpr size_t kMaxListLine = 65536;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

void CommandLineParser::ParseCommandLine(std::span<const char* const> arguments)
{
    for (const char* argument : arguments) {
        if (!argument)
            continue;
        std::string_view text(argument);
        // Only one dash is stripped: "--l" reaches ParseParam as "-l" and matches no switch.
        bool isFlag = !text.empty() && text.front() == '-';
        if (isFlag)
            text.remove_prefix(1);
        ParseParam(Utf8ToUtf16(std::string(text).c_str()), isFlag);
    }
}

void CommandLineParser::ParseParam(std::u16string_view text, bool isFlag)
{
    // An empty argument does not use up a waiting switch.
    if (text.empty())
        return;
    if (isFlag) {
        if (text == u"l")
            m_pending = Pending::ListFile;
        else if (text == u"format")
            m_pending = Pending::FormatName;
        else if (text == u"outputdir")
            m_pending = Pending::OutputFolder;
        else if (text == u"w")
            m_launchMode = LM_BATCH;
        else if (text == u"printerclient")
            m_launchMode = LM_PRINTER_CLIENT;
        else if (text == u"preprocess")
            m_launchMode = LM_PREPROCESS;
        // A waiting value survives a mode switch: in "-l -w files.txt" the list file is still
        // files.txt.
        return;
    }
    Pending pending = m_pending;
    m_pending = Pending::None;
    switch (pending) {
    case Pending::ListFile: ReadListFile(std::u16string(text)); break;
    case Pending::OutputFolder: m_outputFolder = text; break;
    case Pending::FormatName: m_formatName = text; break;
    case Pending::None: m_inputFiles.emplace_back(text); break;
    }
}

void CommandLineParser::ReadListFile(const std::u16string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(Utf16ToUtf8(path).c_str(), "r"));
    if (!file)
        return;
    std::string piece;
    bool pieceOpen = false;
    // Strips the line end, so "a.pdf" followed by CR LF becomes "a.pdf"; a blank line adds an
    // empty entry.
    auto finishPiece = [&]() {
        size_t cr = piece.rfind('\r');
        if (cr != std::string::npos)
            piece.resize(cr);
        size_t lf = piece.rfind('\n');
        if (lf != std::string::npos)
            piece.resize(lf);
        m_inputFiles.push_back(Utf8ToUtf16(piece.c_str()));
        piece.clear();
        pieceOpen = false;
    };
    // An int keeps the byte 0xFF distinct from EOF.
    int c;
    while ((c = std::fgetc(file.get())) != EOF) {
        piece.push_back(static_cast<char>(c));
        pieceOpen = true;
        if (c == '\n' || piece.size() >= kMaxListLine)
            finishPiece();
    }
    // The last line may lack a newline; after a final newline nothing is open and no extra entry
    // is added.
    if (pieceOpen)
        finishPiece();
}
