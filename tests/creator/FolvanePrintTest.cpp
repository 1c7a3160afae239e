/*
 * Runs the built folvane-print program as a child process and judges it from outside, by its exit
 * status and the PDFs it leaves. RunPrint builds the command line, and the tests read the results
 * with pdftotext and pdfinfo. One test prints good office documents, the other hands over input
 * that must be refused.
 */
#include "foundation/TextConversions.h"
#include "tests/creator/CreatorTestSupport.h"
#include "tests/platform/office/OfficeTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

testsupport::ProgramResult RunPrint(std::vector<std::string> args)
{
    // The arguments are taken by value, so the program path can go in front without touching the
    // caller's list.
    args.insert(args.begin(), FOLVANE_BIN_DIR "/folvane-print");
    args.push_back("--quiet");
    return testsupport::RunProgram(args);
}

} // namespace

TEST(FolvanePrint, OfficeDocumentsBecomePdfsWithTextAndLinks)
{
    // This comes before any child process, because a child inherits the environment variables as
    // they are when it starts.
    CreatorTestEnvironment env;
    const std::string docx = MakeOfficeDocument(env.Folder(), "links.fodt", "docx");
    const std::string xlsx = MakeOfficeDocument(env.Folder(), "two-sheets.fods", "xlsx");
    ASSERT_FALSE(docx.empty());
    ASSERT_FALSE(xlsx.empty());
    const std::string out = env.Folder() / "out";
    std::filesystem::create_directory(out);

    auto run = RunPrint({"--outdir", out, docx, xlsx});
    EXPECT_EQ(run.status, 0);
    struct Expect {
        const char* pdf;
        std::vector<const char*> words;
        const char* url;
    };
    const Expect expects[] = {
        {"links.pdf", {"Folvane office check", "the project page"}, "https://example.org/folvane"},
        {"two-sheets.pdf", {"Alpha sheet", "Beta sheet"}, "https://example.org/sheet"},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.pdf);
        // The PDF takes the stem of the converted document, so links.docx becomes links.pdf.
        const std::string pdf = out + "/" + e.pdf;
        auto text = testsupport::RunProgram({"pdftotext", pdf, "-"});
        for (const char* word : e.words)
            EXPECT_NE(text.output.find(word), std::string::npos) << text.output;
        // Finding the words proves only visible text; pdfinfo lists the targets of real link
        // annotations.
        auto urls = testsupport::RunProgram({"pdfinfo", "-url", pdf});
        EXPECT_NE(urls.output.find(e.url), std::string::npos) << urls.output;
    }
}

TEST(FolvanePrint, FailsClearlyForWhatItCannotPrint)
{
    CreatorTestEnvironment env;
    const std::string png = env.Folder() / "photo.png";
    std::ofstream(png) << "\x89PNG";
    const std::string script = env.Folder() / "tool.sh";
    std::ofstream(script) << "#!/bin/sh\n";
    const std::string broken = env.Folder() / "broken.docx";
    // The bytes after PK match the start of a ZIP entry, so the file begins like a docx package
    // but has no usable content. The space after \x04 ends the escape, which would otherwise take
    // in the letter a.
    std::ofstream(broken, std::ios::binary) << "PK\x03\x04 a damaged package";
    const std::string out = env.Folder().Path().string();

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 1 stands for an input that could not be printed, status 2 for a call that cannot work
    // at all: an output folder that does not exist, or no input file.
    const Case cases[] = {
        {{"--outdir", out, png}, 1},
        {{"--outdir", out, script}, 1},
        {{"--outdir", out, broken}, 1},
        {{"--outdir", out + "/missing", png}, 2},
        {{"--outdir", out}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto run = RunPrint(c.args);
        EXPECT_EQ(run.status, c.status);
    }
    EXPECT_FALSE(std::filesystem::exists(env.Folder() / "photo.pdf"));
    EXPECT_FALSE(std::filesystem::exists(env.Folder() / "tool.pdf"));
    EXPECT_FALSE(std::filesystem::exists(env.Folder() / "broken.pdf"));
}
