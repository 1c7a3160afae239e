#pragma once
// Documents for the core tests of the PDF library stand-in: fixtures, the field corpus,
// and small PDFs written in memory for one case each.

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflSession.h"
#include "tests/platform/pdfl/FontTestSupport.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pdfl::testing {

// Every test runs inside a library session of its own.
class PdflTest : public ::testing::Test {
protected:
    PdflSession m_session;
};

using folvane::testing::CorpusDir;

// A PDF whose objects are numbered from 1 (object 1 is the catalogue), with an exact
// cross-reference table.
inline std::string BuildPdf(const std::vector<std::string>& objects, std::string_view trailerExtra = {})
{
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + std::string(trailerExtra) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// One page (object 3) of 200 x 200 pt drawing content (object 4) with the given
// resources; extra objects are numbered from 5.
inline std::string OnePagePdf(std::string_view content, std::string_view resources = "<< >>",
                              const std::vector<std::string>& extra = {}, std::string_view pageExtra = {},
                              std::string_view catalogExtra = {})
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + std::string(catalogExtra) + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources " + std::string(resources) +
            " " + std::string(pageExtra) + " >>",
        Stream("", std::string(content)),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return BuildPdf(objects);
}

inline PDEContent ContentOf(const PDDoc& doc, int32_t page = 0)
{
    return PDPageAcquirePDEContent(PDDocAcquirePage(doc, page));
}

// Elements of one kind, in order, looking inside forms and containers too.
inline std::vector<PDEElement> ElementsOfType(const PDEContent& content, PDEType type, int depth = 0)
{
    std::vector<PDEElement> out;
    if (!content || depth > 8) return out;
    for (const PDEElement& e : content->elements) {
        if (PDEObjectGetType(e) == type) out.push_back(e);
        PDEContent inner;
        if (PDEForm f = PDEElementAsForm(e)) inner = PDEFormGetContent(f);
        if (PDEContainer c = PDEElementAsContainer(e)) inner = PDEContainerGetContent(c);
        for (const PDEElement& x : ElementsOfType(inner, type, depth + 1)) out.push_back(x);
    }
    return out;
}

inline double Fx(ASFixed v) { return ASFixedToFloat(v); }

}  // namespace pdfl::testing
