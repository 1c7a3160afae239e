#pragma once
// A long document for the tests that interrupt a conversion while it runs.

#include "tests/platform/pdfl/PdflTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A PDF of `pages` pages of text, long enough that a conversion is still running when
// the test interrupts it.
inline void WriteLongPdf(const std::filesystem::path& path, int pages)
{
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        std::string content = "BT /F1 11 Tf 72 740 Td 14 TL";
        for (int line = 0; line < 45; ++line)
            content += " (Page " + std::to_string(page + 1) + " line " + std::to_string(line + 1) +
                       ": a sentence of ordinary words that the layout has to place.) '";
        content += " ET";
        const size_t pageObject = objects.size() + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(pageObject + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        kids += std::to_string(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    const std::string pdf = pdfl::testing::BuildPdf(objects);
    std::ofstream(path, std::ios::binary) << pdf;
}

