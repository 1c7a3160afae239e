#pragma once

// Conversions of developer-corpus pages through folvane-convert, read back as words and
// compared with pdftotext's words of the same pages. The corpus lies beside the source
// tree; tests skip when it or a reader is missing.

#include "EngineTestSupport.h"
#include "tests/support/TestResources.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace corpus_text {

inline std::filesystem::path CorpusFile(const char* relative)
{
    return folvane::testing::CorpusDir() / relative;
}

// Runs argv (no shell) with standard output into the file out; the exit status, or -1.
inline int Spawn(const std::vector<std::string>& argv, const std::filesystem::path& out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool HaveTool(const char* name)
{
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (::access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Lower-case words of letters and digits; a hyphen between two of them is dropped, so a
// word broken at a line end and the same word rejoined compare alike.
inline std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // General punctuation (dashes, quotes, U+2010 to U+203F) separates words.
        if (c == 0xE2 && i + 2 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xFE) == 0x80) {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            i += 2;
            continue;
        }
        if (std::isalnum(c) || c >= 0x80) {
            word += static_cast<char>(std::tolower(c));
            continue;
        }
        if (c == '-' && !word.empty()) {
            std::size_t next = i + 1;
            while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])))
                ++next;
            if (next < text.size() && std::isalnum(static_cast<unsigned char>(text[next]))) {
                i = next - 1;
                continue;
            }
        }
        if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The words of text joined by single spaces, with a space before the first and after the
// last, so that a phrase searched as " a b " matches whole words only.
inline std::string SpacedWords(const std::string& text)
{
    std::string joined = " ";
    for (const std::string& w : Words(text))
        joined += w + " ";
    return joined;
}

inline std::string Utf8(unsigned long code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The character an entity stands for; blanks for the ones that are not characters of text.
inline std::string EntityText(const std::string& name)
{
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const unsigned long code = std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
        return code == 0xA0 || code == 0 ? " " : Utf8(code);
    }
    if (name == "amp")
        return "&";
    if (name == "lt")
        return "<";
    if (name == "gt")
        return ">";
    if (name == "quot")
        return "\"";
    if (name == "apos")
        return "'";
    return " ";
}

// Text of an XHTML page with the markup taken off and entities of blanks read as blanks.
inline std::string MarkupText(const std::string& markup)
{
    std::string text;
    bool inTag = false;
    for (std::size_t i = 0; i < markup.size(); ++i) {
        const char c = markup[i];
        if (c == '<') {
            inTag = true;
            text += ' ';
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag) {
            if (c == '&') {
                const std::size_t end = markup.find(';', i);
                if (end != std::string::npos && end - i < 10) {
                    text += EntityText(markup.substr(i + 1, end - i - 1));
                    i = end;
                    continue;
                }
            }
            text += c;
        }
    }
    return text;
}

struct Comparison {
    double precision = 0;
    double recall = 0;
    std::size_t expected = 0;
    std::vector<std::string> extra;  // output words pdftotext does not have
};

inline Comparison Compare(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    std::map<std::string, int> available;
    for (const std::string& w : expected)
        ++available[w];
    Comparison result;
    result.expected = expected.size();
    std::size_t common = 0;
    for (const std::string& w : actual) {
        if (available[w]-- > 0)
            ++common;
        else if (result.extra.size() < 20)
            result.extra.push_back(w);
    }
    result.precision = actual.empty() ? 0 : static_cast<double>(common) / actual.size();
    result.recall = expected.empty() ? 0 : static_cast<double>(common) / expected.size();
    return result;
}

// pdftotext's words of pages first..last.
inline std::vector<std::string> PdfWords(const std::filesystem::path& pdf, int first, int last,
                                         const std::filesystem::path& folder)
{
    const std::filesystem::path out = folder / "pdftotext.txt";
    Spawn({"pdftotext", "-enc", "UTF-8", "-f", std::to_string(first), "-l", std::to_string(last), pdf.string(), "-"},
          out);
    return Words(ReadAll(out));
}

// Converts pages first..last to EPUB; the text blocks of its pages in spine order (the
// content pages are numbered in reading order).
inline bool ConvertToEpub(const std::filesystem::path& pdf, int first, int last, const std::filesystem::path& epub)
{
    const std::filesystem::path tool = std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
    return Spawn({tool.string(), "--format", "epub", "--quiet", "--pages",
                  std::to_string(first) + "-" + std::to_string(last), "-o", epub.string(), pdf.string()},
                 epub.string() + ".log") == 0;
}

// Converts the whole PDF to a Word document in FOLDER and reads its text back with antiword
// (lines not wrapped) into TEXT; false when either step fails.
inline bool ConvertToDocText(const std::filesystem::path& pdf, const std::filesystem::path& folder, std::string* text)
{
    const std::filesystem::path doc = folder / "out.doc";
    const std::filesystem::path tool = std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
    if (Spawn({tool.string(), "--format", "doc", "--quiet", "-o", doc.string(), pdf.string()}, folder / "convert.log") != 0 ||
        Spawn({"antiword", "-w", "0", doc.string()}, folder / "doc.txt") != 0)
        return false;
    *text = ReadAll(folder / "doc.txt");
    return true;
}

// The XHTML pages of an EPUB, unpacked with unzip, in name order of their number.
inline std::vector<std::string> EpubPages(const std::filesystem::path& epub, const std::filesystem::path& folder)
{
    const std::filesystem::path unpacked = folder / "unpacked";
    Spawn({"unzip", "-q", "-o", epub.string(), "-d", unpacked.string()}, folder / "unzip.log");
    std::vector<std::filesystem::path> pages;
    if (std::filesystem::exists(unpacked))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked))
            if (entry.path().extension() == ".xhtml")
                pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) {
        const std::string sa = a.stem().string(), sb = b.stem().string();
        return sa.size() != sb.size() ? sa.size() < sb.size() : sa < sb;
    });
    std::vector<std::string> markup;
    for (const auto& page : pages)
        markup.push_back(ReadAll(page));
    return markup;
}

// The text of an EPUB's pages, a line break after each page.
inline std::string EpubText(const std::filesystem::path& epub, const std::filesystem::path& folder)
{
    std::string text;
    for (const std::string& page : EpubPages(epub, folder))
        text += MarkupText(page) + "\n";
    return text;
}

}  // namespace corpus_text
