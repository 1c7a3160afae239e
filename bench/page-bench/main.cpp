// page-bench [CASE...]: writes pages that are hard on the layout passes into a private
// temporary folder (removed at the end), converts each to EPUB and to DOC through the
// engine and prints one line per case with its time, then the summary line.
//
//   leaders  a contents page whose dot leaders are drawn dot by dot
//   runs     a page of 20,000 text runs
//   shapes   a page of 5,000 small filled rectangles under a few lines of text
//
// Pages count once per output format.

#include "bench/BenchSupport.h"
#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A one-page PDF (US letter) whose page draws content in Helvetica as F1.
std::string OnePagePdf(const std::string& content)
{
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string Text(double x, double y, double size, std::string_view text)
{
    char head[96];
    std::snprintf(head, sizeof head, "BT /F1 %.2f Tf %.2f %.2f Td (", size, x, y);
    return std::string(head) + std::string(text) + ") Tj ET\n";
}

// Forty contents lines: a title, a leader of separate dots up to the page number.
std::string LeadersPage()
{
    std::string content = Text(72, 740, 16, "Contents");
    for (int line = 0; line < 40; ++line) {
        const double y = 710 - line * 16.0;
        content += Text(72, y, 10, "Section " + std::to_string(line + 1) + " of the manual");
        for (double x = 200; x < 520; x += 4) {
            content += Text(x, y, 10, ".");
        }
        content += Text(526, y, 10, std::to_string(line * 3 + 1));
    }
    return content;
}

// 200 lines of 100 short words, each word its own run.
std::string RunsPage()
{
    std::string content;
    for (int line = 0; line < 200; ++line) {
        const double y = 760 - line * 3.6;
        for (int word = 0; word < 100; ++word) {
            content += Text(36 + word * 5.4, y, 3, word % 2 == 0 ? "ab" : "cd");
        }
    }
    return content;
}

// A 100 by 50 grid of small squares and a few lines of text above it.
std::string ShapesPage()
{
    std::string content;
    for (int line = 0; line < 5; ++line) {
        content += Text(72, 740 - line * 14.0, 11, "A few lines of text above a grid of five thousand squares.");
    }
    char square[64];
    for (int row = 0; row < 50; ++row) {
        for (int column = 0; column < 100; ++column) {
            std::snprintf(square, sizeof square, "%.1f %.1f 3 3 re f\n", 40 + column * 5.3, 80 + row * 10.0);
            content += square;
        }
    }
    return content;
}

struct Case {
    std::string_view name;
    std::function<std::string()> content;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<Case> cases{{"leaders", LeadersPage}, {"runs", RunsPage}, {"shapes", ShapesPage}};
    std::vector<std::string_view> wanted(argv + 1, argv + argc);
    const auto workFolder = bench::MakeWorkFolder("page-bench");
    if (!workFolder) {
        return 1;
    }
    const std::filesystem::path folder = *workFolder;

    PdfLibrarySession session;
    const std::vector<PDFDocument::PageRange> allPages{{1, 0}};
    double total = 0;
    long pages = 0;
    int failures = 0;
    for (const Case& c : cases) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) {
            continue;
        }
        const std::filesystem::path pdf = folder / (std::string(c.name) + ".pdf");
        std::ofstream(pdf, std::ios::binary) << OnePagePdf(c.content());
        PDFDocument document;
        if (!document.Open(Utf8ToUtf16(pdf.string()))) {
            std::printf("%.*s: cannot open\n", static_cast<int>(c.name.size()), c.name.data());
            ++failures;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool epub = document.ExportEpub(Utf8ToUtf16((folder / "out.epub").string()), allPages);
        const auto middle = std::chrono::steady_clock::now();
        const bool doc = document.ExportDoc(Utf8ToUtf16((folder / "out.doc").string()), allPages);
        const auto end = std::chrono::steady_clock::now();
        const double epubSeconds = std::chrono::duration<double>(middle - start).count();
        const double docSeconds = std::chrono::duration<double>(end - middle).count();
        total += epubSeconds + docSeconds;
        pages += (epub ? 1 : 0) + (doc ? 1 : 0);
        failures += (epub ? 0 : 1) + (doc ? 0 : 1);
        std::printf("%.*s: epub=%s %.3f s doc=%s %.3f s\n", static_cast<int>(c.name.size()), c.name.data(),
                    epub ? "ok" : "failed", epubSeconds, doc ? "ok" : "failed", docSeconds);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    bench::PrintSummary(pages, total, bench::PeakRssKib());
    return failures == 0 ? 0 : 1;
}
