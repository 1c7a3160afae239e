#pragma once
// A test fixture that draws one EMF page into a PDF through the helper's renderer and reads
// the page back as pixels from poppler's rendering at 72 dpi (one point a pixel), plus small
// builders of EMF record payloads.

#include "creator/PrintPdfSettings.h"
#include "helper/EmfToPdfRenderer.h"
#include "helper/HelperDebugLog.h"
#include "helper/spool/EmfSpoolReader.h"
#include "platform/pdfl/PdflSession.h"
#include "tests/helper/spool/SpoolFileBuilder.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>

namespace helper::test {

inline std::vector<uint8_t> Ints(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values) AppendU32(bytes, static_cast<uint32_t>(v));
    return bytes;
}

inline int32_t FloatBits(float value)
{
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline void Append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A 24-bit DIB (header and rows) of width x height whose pixel (x, y from the top) is
// colour(x, y) as 0x00RRGGBB; topDown stores the rows top first (negative height).
template <typename Colour>
std::vector<uint8_t> Dib24(int32_t width, int32_t height, Colour colour, bool topDown = false)
{
    std::vector<uint8_t> dib = Ints({40, width, topDown ? -height : height, 1 | (24 << 16), 0, 0, 0, 0, 0, 0});
    const int32_t stride = (width * 3 + 3) / 4 * 4;
    for (int32_t r = 0; r < height; ++r) {
        const int32_t y = topDown ? r : height - 1 - r;
        std::vector<uint8_t> row(static_cast<std::size_t>(stride), 0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            row[x * 3] = static_cast<uint8_t>(c), row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
        }
        Append(dib, row);
    }
    return dib;
}

// A 1-bit DIB with a black-and-white colour table; bit(x, y) from the top.
template <typename Bit>
std::vector<uint8_t> Dib1(int32_t width, int32_t height, Bit bit)
{
    std::vector<uint8_t> dib = Ints({40, width, height, 1 | (1 << 16), 0, 0, 0, 0, 2, 0, 0, 0x00FFFFFF});
    const int32_t stride = (width + 31) / 32 * 4;
    for (int32_t r = 0; r < height; ++r) {
        const int32_t y = height - 1 - r;
        std::vector<uint8_t> row(static_cast<std::size_t>(stride), 0);
        for (int32_t x = 0; x < width; ++x) {
            if (bit(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        Append(dib, row);
    }
    return dib;
}

// Bytes of the header part of a DIB built above (everything before the rows).
inline uint32_t DibHeaderSize(const std::vector<uint8_t>& dib)
{
    return dib[14] == 1 ? 48 : 40;
}

// The identity transform, as XFORM floats.
inline std::vector<uint8_t> Identity()
{
    return Ints({FloatBits(1), 0, 0, FloatBits(1), 0, 0});
}

class EmfPageFixture : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_cache {"XDG_CACHE_HOME", m_folder.Path().string()};
    std::string m_pdf = (m_folder.Path() / "page.pdf").string();
    int m_width = 0, m_height = 0;
    std::vector<uint8_t> m_pixels;

    bool Draw(const EmfPageBuilder& page)
    {
        const std::string spool = (m_folder.Path() / "job.spl").string();
        SpoolFileBuilder(u"drawing").Page(page).Write(spool);
        pdfl::PdflSession session;
        EmfToPdfRenderer renderer {PrintPdfSettings()};
        return helper::ConvertSpoolFile(spool, m_pdf, renderer);
    }

    // Renders the page once at 72 dpi; Pixel then reads it.
    bool Render()
    {
        const std::string base = (m_folder.Path() / "page").string();
        if (RunCommand("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + m_pdf + "' '" + base + "'").status != 0) return false;
        std::ifstream in(base + ".ppm", std::ios::binary);
        std::string magic;
        int maximum = 0;
        in >> magic >> m_width >> m_height >> maximum;
        in.get();
        m_pixels.assign(std::istreambuf_iterator<char>(in), {});
        return magic == "P6" && m_pixels.size() >= static_cast<std::size_t>(m_width) * m_height * 3;
    }

    // " r g b" of the pixel at (x, y) points from the top left.
    std::string Pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) return "outside";
        const std::size_t at = (static_cast<std::size_t>(y) * m_width + x) * 3;
        std::ostringstream text;
        text << static_cast<int>(m_pixels[at]) << " " << static_cast<int>(m_pixels[at + 1]) << " "
             << static_cast<int>(m_pixels[at + 2]);
        return text.str();
    }

    std::string Log() const
    {
        std::ifstream in(GetHelperDebugLogPath());
        return {std::istreambuf_iterator<char>(in), {}};
    }

    struct Expect {
        int x, y;
        const char* colour;
    };
    void ExpectPixels(std::initializer_list<Expect> expected) const
    {
        for (const Expect& e : expected) {
            EXPECT_EQ(Pixel(e.x, e.y), e.colour) << "at " << e.x << "," << e.y;
        }
    }
};

} // namespace helper::test
