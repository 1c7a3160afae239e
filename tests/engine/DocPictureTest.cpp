// The Word document's re-encoded PNG pictures (compressed whole by libdeflate) hold the
// pixels libpng's files had: each kind of picture that the export re-encodes as a PNG of
// its own (colour, gray, a short palette, one bit) is read back through libpng's reader
// and compared pixel by pixel with the same picture of the RTF export, whose PNGs libpng
// still writes. (Pictures with alpha or a transparent colour keep their pixels likewise:
// the imaging tests compare every layout of both writers.)

#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "platform/imaging/CxImage.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using imaging::CxImage;
using imaging::RGBQUAD;

// A picture of the page: its image dictionary's entries and its samples, top row first.
struct Picture {
    const char* name;
    int width, height;
    std::string entries;  // colour space, bits, masks
    std::function<std::string(int x, int top)> samples;
};

std::string Hex(const std::string& bytes)
{
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out + ">";
}

std::string ImageObject(int width, int height, const std::string& entries, const std::string& data)
{
    const std::string hex = Hex(data);
    return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
           std::to_string(height) + " " + entries + " /Filter /ASCIIHexDecode /Length " +
           std::to_string(hex.size()) + " >>\nstream\n" + hex + "\nendstream";
}

// Each sample row of a picture, packed as its bits ask (whole bytes, or bits high first).
std::string Samples(const Picture& p, int bits)
{
    std::string out;
    for (int top = 0; top < p.height; ++top) {
        if (bits == 8) {
            for (int x = 0; x < p.width; ++x)
                out += p.samples(x, top);
            continue;
        }
        std::string row((p.width * bits + 7) / 8, '\0');
        for (int x = 0; x < p.width; ++x) {
            const int v = static_cast<unsigned char>(p.samples(x, top)[0]);
            const int bit = x * bits;
            row[bit / 8] = static_cast<char>(row[bit / 8] | (v << (8 - bits - bit % 8)));
        }
        out += row;
    }
    return out;
}

std::vector<Picture> Pictures()
{
    const auto byte = [](int v) { return std::string(1, static_cast<char>(v & 0xFF)); };
    std::string lookup;
    for (const int v : {255, 0, 0, 0, 128, 0, 0, 0, 255, 250, 200, 10, 20, 20, 20})
        lookup += byte(v);
    return {
        {"colour", 37, 23, "/ColorSpace /DeviceRGB /BitsPerComponent 8",
         [=](int x, int t) { return byte(x * 7) + byte(t * 11) + byte(x * t); }},
        {"gray", 29, 21, "/ColorSpace /DeviceGray /BitsPerComponent 8", [=](int x, int t) { return byte(x * 9 + t * 5); }},
        {"five colours", 31, 19, "/ColorSpace [/Indexed /DeviceRGB 4 <" + Hex(lookup) + "] /BitsPerComponent 4",
         [=](int x, int t) { return byte((x + 2 * t) % 5); }},
        {"one bit", 45, 17, "/ColorSpace /DeviceGray /BitsPerComponent 1", [=](int x, int t) { return byte((x / 3 + t) % 2); }},
    };
}

// The PNG files of a Word document's streams or of an RTF file's \pngblip groups.
std::vector<std::vector<std::uint8_t>> PngFiles(const fs::path& file, const fs::path& folder)
{
    fs::create_directories(folder);
    const CommandResult r = RunCommand(
        "/usr/bin/python3 -c \"import binascii,re,sys\n"
        "data=open(sys.argv[1],'rb').read(); pngs=[]\n"
        "if sys.argv[1].endswith('.rtf'):\n"
        "  pngs=[binascii.unhexlify(re.sub(rb'\\s',b'',m)) for m in re.findall(rb'\\\\\\\\pngblip ([0-9a-fA-F\\s]+)',data)]\n"
        "else:\n"
        "  import olefile; f=olefile.OleFileIO(sys.argv[1])\n"
        "  for s in f.listdir():\n"
        "    d=f.openstream(s).read(); at=0\n"
        "    while d.find(b'\\x89PNG',at)>=0:\n"
        "      i=d.find(b'\\x89PNG',at); at=d.find(b'IEND',i)+8; pngs.append(d[i:at])\n"
        "for n,p in enumerate(pngs): open('%s/%d.png'%(sys.argv[2],n),'wb').write(p)\n"
        "print(len(pngs))\" '" +
        file.string() + "' '" + folder.string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::vector<std::uint8_t>> out;
    for (int n = 0; n < std::atoi(r.output.c_str()); ++n) {
        std::ifstream in(folder / (std::to_string(n) + ".png"), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// The file of `files` whose picture is width by height, decoded; false when none is.
bool FindPicture(const std::vector<std::vector<std::uint8_t>>& files, int width, int height, CxImage& image,
                 std::vector<std::uint8_t>& bytes)
{
    for (const auto& file : files) {
        if (image.Decode(file, imaging::kTypePng) && image.GetWidth() == width && image.GetHeight() == height) {
            bytes = file;
            return true;
        }
    }
    return false;
}

class DocPictureTest : public ::testing::Test {
protected:
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

TEST_F(DocPictureTest, EveryKindOfPngPictureHoldsLibpngsPixels)
{
    if (!folvane::testing::HaveProgram("python3"))
        FOLVANE_SKIP_UNLESS_REQUIRED("python3 not installed");
    const std::vector<Picture> pictures = Pictures();
    std::string content;
    std::string names;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "", ""};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        const int bits = p.entries.find("/BitsPerComponent 8") != std::string::npos   ? 8
                         : p.entries.find("/BitsPerComponent 4") != std::string::npos ? 4
                                                                                        : 1;
        objects.push_back(ImageObject(p.width, p.height, p.entries, Samples(p, bits)));
        names += " /Im" + std::to_string(i) + " " + std::to_string(objects.size()) + " 0 R";
        // At 72 pixels an inch (so kept as PNG), far apart; small enough to be re-encoded.
        content += "q " + std::to_string(p.width) + " 0 0 " + std::to_string(p.height) + " 60 " +
                   std::to_string(690 - 110 * static_cast<int>(i)) + " cm /Im" + std::to_string(i) + " Do Q\n";
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject <<" +
                 names + " >> >> >>";
    objects[3] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
    const fs::path pdf = WriteObjectsPdf(m_folder.Path() / "pictures.pdf", objects);

    const PDFDocument::PageRange all[] = {{1, 0}};
    const fs::path doc = m_folder.Path() / "pictures.doc";
    const fs::path rtf = m_folder.Path() / "pictures.rtf";
    {
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(pdf)));
        ASSERT_TRUE(document.ExportDoc(ToU16(doc), all));
    }
    {
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(pdf)));
        ASSERT_TRUE(document.ExportRtf(ToU16(rtf), all));
    }
    const auto inDoc = PngFiles(doc, m_folder.Path() / "doc");
    const auto inRtf = PngFiles(rtf, m_folder.Path() / "rtf");

    constexpr std::size_t kHeader = 8 + 8 + 8;  // signature, chunk head, width and height
    for (const Picture& p : pictures) {
        CxImage made;
        CxImage byLibpng;
        std::vector<std::uint8_t> madeBytes;
        std::vector<std::uint8_t> libpngBytes;
        const int width = p.width;
        const int height = p.height;
        ASSERT_TRUE(FindPicture(inDoc, width, height, made, madeBytes)) << p.name << " not in the DOC";
        ASSERT_TRUE(FindPicture(inRtf, width, height, byLibpng, libpngBytes)) << p.name << " not in the RTF";
        EXPECT_NE(madeBytes, libpngBytes) << p.name;
        // The same bit depth and colour type.
        ASSERT_GT(madeBytes.size(), kHeader + 2);
        ASSERT_GT(libpngBytes.size(), kHeader + 2);
        EXPECT_EQ(madeBytes[kHeader], libpngBytes[kHeader]) << p.name;
        EXPECT_EQ(madeBytes[kHeader + 1], libpngBytes[kHeader + 1]) << p.name;
        ASSERT_EQ(made.GetBpp(), byLibpng.GetBpp()) << p.name;
        ASSERT_EQ(made.HasAlpha(), byLibpng.HasAlpha()) << p.name;
        for (int y = 0; y < height; ++y) {
            ASSERT_EQ(0, std::memcmp(made.Row(y), byLibpng.Row(y), static_cast<std::size_t>(made.GetStride())))
                << p.name << " row " << y;
            if (made.HasAlpha()) {
                ASSERT_EQ(0, std::memcmp(made.AlphaRow(y), byLibpng.AlphaRow(y), static_cast<std::size_t>(width)))
                    << p.name << " row " << y;
            }
        }
    }
}

} // namespace
