/*
 * Reads colour spaces from a fixture document and from small documents built in memory, and checks
 * their families, component counts, tables, tint transforms and calibration values. The fixture
 * class opens the document anew for each test and finds spaces by resource name. The two tests
 * outside it hold a session of their own and write the definitions as PDF text. Definitions that
 * cannot be used must throw PdflError when the space is made, not later when it is queried.
 */
#include "platform/pdfl/PDEColorSpace.h"

#include "platform/pdfl/PDFunction.h"
#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/FontTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace pdfl {
namespace {

using testing::PageResource;
using testing::PdfFixture;

class PDEColorSpaceTest : public ::testing::Test {
protected:
    void SetUp() override { m_doc = PDDocOpenEx(PdfFixture("colour-spaces-functions.pdf")); }
    void TearDown() override { PDDocClose(m_doc); }
    PDEColorSpace Space(std::string_view name) {
        return PDEColorSpaceCreateFromCosObj(PageResource(m_doc, "ColorSpace", name));
    }
    // Declared before m_doc, so it is built first and destroyed last; it is alive whenever SetUp
    // opens the document and TearDown closes it.
    PdflSession m_session;
    PDDoc m_doc;
};

TEST_F(PDEColorSpaceTest, ReadsFamiliesAndComponentCounts) {
    struct Case {
        const char* resource;
        const char* family;
        int components;
    };
    // An Indexed colour is a single index, so it counts 1 whatever its base has, while DeviceN
    // counts its colorants.
    const Case cases[] = {
        {"Ix", "Indexed", 1},    {"Sep", "Separation", 1}, {"DN", "DeviceN", 2}, {"Cal", "CalRGB", 3},
        {"L", "Lab", 3},         {"ICC", "ICCBased", 3},   {"Pat", "Pattern", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        const PDEColorSpace space = Space(c.resource);
        EXPECT_EQ(ASAtomGetString(PDEColorSpaceGetName(space)), c.family);
        EXPECT_EQ(PDEColorSpaceGetNumComps(space), c.components);
        EXPECT_EQ(space->Type(), kPDEColorSpace);
    }
}

TEST_F(PDEColorSpaceTest, ReadsIndexedLookupTable) {
    const PDEColorSpace space = Space("Ix");
    EXPECT_EQ(PDEColorSpaceGetHiVal(space), 2);
    EXPECT_EQ(PDEColorSpaceGetBaseNumComps(space), 3);
    // A highest index of 2 means three entries of three base components, hence 9 bytes.
    std::array<std::uint8_t, 9> table{};
    ASSERT_EQ(PDEColorSpaceGetCTable(space, table), 9u);
    EXPECT_EQ(table, (std::array<std::uint8_t, 9>{255, 0, 0, 0, 255, 0, 0, 0, 255}));
    double low = -1, high = -1;
    PDEColorSpaceGetDefaultRange(space, 0, low, high);
    // For an Indexed space the upper limit is the highest index, not 1 as for a tint.
    EXPECT_EQ(high, 2);
}

TEST_F(PDEColorSpaceTest, EvaluatesTintTransformsIntoTheAlternateSpace) {
    const PDEColorSpace sep = Space("Sep");
    EXPECT_EQ(PDEColorSpaceGetNumComps(PDEColorSpaceGetBase(sep)), 4);
    EXPECT_EQ(ASAtomGetString(PDEColorSpaceGetColorants(sep).at(0)), "Spot");
    std::array<float, 1> tint{0.5f};
    std::array<float, 4> cmyk{};
    ASSERT_EQ(PDApplyFunction(PDEColorSpaceGetTintTransform(sep), tint, cmyk), 0);
    EXPECT_NEAR(cmyk[1], 0.25f, 1e-6);
    EXPECT_NEAR(cmyk[2], 0.5f, 1e-6);

    const PDEColorSpace dn = Space("DN");
    std::array<float, 2> in{0.5f, 1.0f};
    std::array<float, 1> gray{};
    ASSERT_EQ(PDApplyFunction(PDEColorSpaceGetTintTransform(dn), in, gray), 0);
    EXPECT_NEAR(gray[0], 0.75f, 1e-6);  // the program leaves 1 - 0.25 x the second input on top
}

TEST_F(PDEColorSpaceTest, ReadsCalibratedLabAndIccParameters) {
    ACCalRGBParams rgb;
    ASSERT_TRUE(PDEColorSpaceGetCalRGB(Space("Cal"), rgb));
    EXPECT_DOUBLE_EQ(rgb.gamma[1], 2.2);
    // The nine numbers come as three XYZ triples, so index 4 is the Y of the second component.
    EXPECT_DOUBLE_EQ(rgb.matrix[4], 0.7152);
    ACCalLabParams lab;
    ASSERT_TRUE(PDEColorSpaceGetLab(Space("L"), lab));
    EXPECT_DOUBLE_EQ(lab.range[0], -128);
    double low = 0, high = 0;
    PDEColorSpaceGetDefaultRange(Space("L"), 0, low, high);
    // Component 0 is L*, which runs from 0 to 100 by definition; the range read above limits only
    // a* and b*.
    EXPECT_EQ(high, 100);
    const PDEColorSpace icc = Space("ICC");
    const std::string profile = CosStreamReadAll(PDEColorSpaceGetICCStream(icc));
    // Asks the embedded profile itself, so the 3 does not rest on the stream's dictionary.
    EXPECT_EQ(ACProfileGetNumComponents(ACMakeBufferProfile(std::as_bytes(std::span(profile.data(), profile.size())))), 3);
    EXPECT_EQ(ASAtomGetString(PDEColorSpaceGetName(PDEColorSpaceGetBase(icc))), "DeviceRGB");
}

TEST_F(PDEColorSpaceTest, MakesDeviceSpacesByNameAndRefusesOthers) {
    EXPECT_EQ(PDEColorSpaceGetNumComps(PDEColorSpaceCreateFromName(ASAtomFromString("DeviceCMYK"))), 4);
    // "G" is the short name that inline images use for DeviceGray.
    EXPECT_EQ(PDEColorSpaceGetNumComps(PDEColorSpaceCreateFromName(ASAtomFromString("G"))), 1);
    // An Indexed space needs a base and a table, which a bare name cannot give.
    EXPECT_THROW(PDEColorSpaceCreateFromName(ASAtomFromString("Indexed")), PdflError);
    EXPECT_THROW(PDEColorSpaceCreateFromName(ASAtomFromString("Fancy")), PdflError);
    EXPECT_THROW(PDEColorSpaceCreateFromCosObj(PDDocGetCatalog(m_doc)), PdflError);
}

TEST(PDEColorSpace, RefusesOversizedAndCyclicSpaces) {
    PdflSession session;
    std::string manyColorants = "[/DeviceN [";
    for (int i = 0; i < 40; ++i) manyColorants += "/C" + std::to_string(i) + " ";
    manyColorants += "] /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]";
    // The strings become numbered objects in order. The fourth refers to itself as 7 0 R, so
    // putting another string ahead of it would point that reference elsewhere.
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({
        "[/Indexed /DeviceRGB 1000 <00>]",
        "[/Indexed [/Indexed /DeviceRGB 1 <000000FFFFFF>] 1 <0001>]",
        manyColorants,
        "[/Indexed 7 0 R 0 <00>]",  // its own base, through object 7
        "[/ICCBased << /N 3 >>]",
        "[/Separation /Spot /DeviceCMYK 12]",
        "[/CalRGB << /WhitePoint [0 1 1] >>]",
        "[/Fancy]",
    }));
    // The bound must match the number of strings above, or a case goes untested.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(PDEColorSpaceCreateFromCosObj(testing::CatalogObject(doc, i)), PdflError);
    }
    PDDocClose(doc);
}

TEST(PDEColorSpace, PadsAShortIndexedTable) {
    PdflSession session;
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({"[/Indexed /DeviceRGB 3 <FF0000>]"}));
    const PDEColorSpace space = PDEColorSpaceCreateFromCosObj(testing::CatalogObject(doc, 0));
    std::array<std::uint8_t, 12> table{};
    // Filled with a value that is not expected back, so the zeros below must have been written by
    // the call. Four entries of three bytes make 12, of which the file supplies only 3.
    table.fill(7);
    ASSERT_EQ(PDEColorSpaceGetCTable(space, table), 12u);
    EXPECT_EQ(table, (std::array<std::uint8_t, 12>{255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    PDDocClose(doc);
}

}  // namespace
}  // namespace pdfl
