/*
 * Each helper starts an outside program through RunProgram and reads its captured text, so the
 * tests judge PDFs by what independent tools say of them. QpdfCheck, PageCount, PageValues, Text
 * and OutlineCount build an argument vector, add a password option where they take one and it is
 * not empty, and search the output for fixed words. MultiPagePdf goes the other way: it builds a
 * PDF in memory, which WriteFile can put on disk for those helpers. Nothing is kept between calls.
 */
#pragma once
// Runs programs (the developer tool, qpdf, pdfinfo, pdftotext) from argument vectors and
// writes small multi-page PDFs for the PDF tools tests.

#include "tests/platform/pdfl/PdflTestSupport.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace pdftools_testing {

// The defaults stand when the pipe or the spawn fails: status -1 and no output.
struct RunResult {
    // Exit code of the program, or -1 when it could not be started or was ended by a signal.
    int status = -1;
    std::string out;  // standard output and standard error together
};

// Runs args[0] (looked up in PATH when bare) with extra environment settings.
inline RunResult RunProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
{
    RunResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    std::vector<std::string> envStrings;
    // The settings in env replace inherited ones: an entry whose name is in env is left out here
    // and added below, so the child never sees two values for that name.
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string name(entry.substr(0, entry.find('=')));
        if (!env.count(name))
            envStrings.emplace_back(entry);
    }
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    // argv and envp only point into args and envStrings. Neither may change from here to the
    // spawn, since a growing vector would move its strings and leave the pointers dangling. args
    // must hold at least the program's name.
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to the same pipe, so messages and results arrive as one text in the order
    // they were written.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end must be closed by now, or read() would never see the end of the
    // stream.
    if (rc == 0) {
        // The pipe is drained before waitpid: a child with more output than the pipe holds would
        // block in its write and never exit if the parent waited first.
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, static_cast<size_t>(got));
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal has no exit code; -1 keeps it from passing for a success.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(fds[0]);
    return result;
}

inline std::string ToolPath() { return std::string(FOLVANE_BIN_DIR) + "/folvane-pdftools"; }

inline std::filesystem::path CorpusDir()
{
    return folvane::testing::CorpusDir();
}

// qpdf --check passes.
inline bool QpdfCheck(const std::string& pdf, const std::string& password = {})
{
    std::vector<std::string> args{"qpdf", "--check"};
    if (!password.empty())
        args.push_back("--password=" + password);
    args.push_back(pdf);
    const RunResult r = RunProgram(args);
    // Both signs are needed. qpdf exits with 3 when it has only warnings, so a file with warnings
    // fails here too.
    return r.status == 0 && r.out.find("No syntax or stream encoding errors") != std::string::npos;
}

// Page count through pdfinfo; -1 when it cannot read the file.
inline int PageCount(const std::string& pdf, const std::string& password = {})
{
    std::vector<std::string> args{"pdfinfo"};
    if (!password.empty()) {
        args.push_back("-upw");
        args.push_back(password);
    }
    args.push_back(pdf);
    const RunResult r = RunProgram(args);
    if (r.status != 0)
        return -1;
    const size_t at = r.out.find("Pages:");
    // "Pages:" is 6 characters long and stoi skips the blanks after it, so "Pages:           3"
    // gives 3.
    return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 6));
}

// The values after `label` ("MediaBox:", "CropBox:", "rot:") on the page lines of
// pdfinfo -box, one string per page.
inline std::vector<std::string> PageValues(const std::string& pdf, const std::string& label = "MediaBox:",
                                           const std::string& password = {})
{
    // The last page is set far beyond any test file; pdfinfo stops at the real last page. Giving a
    // range is what makes it print the boxes page by page.
    std::vector<std::string> args{"pdfinfo", "-box", "-f", "1", "-l", "99999"};
    if (!password.empty())
        args.insert(args.end(), {"-upw", password});
    args.push_back(pdf);
    const RunResult r = RunProgram(args);
    std::vector<std::string> values;
    size_t at = 0;
    // Each round takes the rest of the line after the label and goes on from the line's end. "Page
    // 1 MediaBox:     0.00     0.00   201.00   300.00" gives "0.00     0.00   201.00   300.00":
    // leading blanks go, inner ones stay. On a last line without a newline, end is npos; substr
    // then takes what is left and the next find ends the loop.
    while ((at = r.out.find(label, at)) != std::string::npos) {
        const size_t end = r.out.find('\n', at);
        std::string value = r.out.substr(at + label.size(), end - at - label.size());
        value.erase(0, value.find_first_not_of(' '));
        values.push_back(value);
        at = end;
    }
    return values;
}

inline std::vector<std::string> MediaBoxes(const std::string& pdf) { return PageValues(pdf); }

// Text of the file through pdftotext (empty on failure).
inline std::string Text(const std::string& pdf, const std::string& password = {})
{
    // -q silences pdftotext's own messages, which would otherwise mix with the text, as RunProgram
    // joins the two streams.
    std::vector<std::string> args{"pdftotext", "-q"};
    if (!password.empty()) {
        args.push_back("-upw");
        args.push_back(password);
    }
    args.push_back(pdf);
    // "-" as the output name sends the text to standard output instead of a file beside the PDF.
    args.push_back("-");
    const RunResult r = RunProgram(args);
    return r.status == 0 ? r.out : std::string();
}

// A PDF of `pages` pages, page n (1-based) of 200+n x 300 points, showing "Page n" in
// Helvetica; an outline with one bookmark per page ("Mark n") and one article thread with
// a bead on every page.
inline std::string MultiPagePdf(int pages)
{
    // References are written as plain numbers, so the order of the push_back calls matters: object
    // k is the k-th string pushed. Page 1 is object 6 with content 7, bookmark 8 and bead 9; page
    // 2 starts at 10. A new shared object or a fifth one per page means changing pageObj and the
    // offsets.
    std::vector<std::string> objects;
    // 1 catalogue, 2 pages, 3 font, 4 outlines, 5 thread; then per page: page, content, bookmark, bead.
    auto pageObj = [](int n) { return 6 + 4 * (n - 1); };
    std::string kids, beads;
    for (int n = 1; n <= pages; ++n)
        kids += std::to_string(pageObj(n)) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /Threads [5 0 R] >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back("<< /Type /Outlines /First " + std::to_string(pageObj(1) + 2) + " 0 R /Last " +
                      std::to_string(pageObj(pages) + 2) + " 0 R /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Thread /F " + std::to_string(pageObj(1) + 3) + " 0 R /I << /Title (Story) >> >>");
    for (int n = 1; n <= pages; ++n) {
        const int p = pageObj(n);
        const std::string content = "BT /F1 24 Tf 20 150 Td (Page " + std::to_string(n) + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(200 + n) +
                          " 300] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(p + 1) +
                          " 0 R /B [" + std::to_string(p + 3) + " 0 R] >>");
        // Length counts the content alone, not the newlines that set it off from the stream
        // keywords.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        std::string mark = "<< /Title (Mark " + std::to_string(n) + ") /Parent 4 0 R /Dest [" + std::to_string(p) +
                           " 0 R /Fit]";
        // The bookmarks form an open chain: the first has no Prev and the last no Next.
        if (n > 1)
            mark += " /Prev " + std::to_string(pageObj(n - 1) + 2) + " 0 R";
        if (n < pages)
            mark += " /Next " + std::to_string(pageObj(n + 1) + 2) + " 0 R";
        objects.push_back(mark + " >>");
        // The beads form a closed ring, unlike the bookmarks. With 3 pages they are objects 9, 13
        // and 17: the last one's next is 9 and the first one's previous is 17. With one page the
        // bead points to itself.
        const int next = n < pages ? pageObj(n + 1) + 3 : pageObj(1) + 3;
        const int prev = n > 1 ? pageObj(n - 1) + 3 : pageObj(pages) + 3;
        objects.push_back("<< /Type /Bead /T 5 0 R /P " + std::to_string(p) + " 0 R /R [10 10 100 100] /N " +
                          std::to_string(next) + " 0 R /V " + std::to_string(prev) + " 0 R >>");
    }
    return pdfl::testing::BuildPdf(objects);
}

inline void WriteFile(const std::filesystem::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Number of outline items (all levels) through qpdf --json.
inline int OutlineCount(const std::string& pdf)
{
    const RunResult r = RunProgram({"qpdf", "--json", "--json-key=outlines", pdf});
    int count = 0;
    // The search runs over the flat JSON text, so nested items count without walking the tree.
    for (size_t at = r.out.find("\"title\""); at != std::string::npos; at = r.out.find("\"title\"", at + 1))
        ++count;
    return r.status == 0 ? count : -1;
}

} // namespace pdftools_testing
