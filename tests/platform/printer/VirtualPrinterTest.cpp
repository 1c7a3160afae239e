/*
 * Checks printer output byte by byte: the device mode with its paper fields, the metafile of one
 * page, and a spool file holding a single device mode record. The results are read back at fixed
 * offsets, so most indexes below are positions in a binary layout. Sizes stored in the headers
 * lead from one record to the next.
 */
#include "platform/printer/DevMode.h"
#include "platform/printer/EmfPageRecorder.h"
#include "platform/printer/EmfSpoolWriter.h"

#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace {

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value;
    // Copied rather than cast, since the offset need not be aligned. The value is in the host's
    // byte order, so the expected numbers hold on little-endian machines; four bytes must be left
    // from the offset on.
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

} // namespace

TEST(DevMode, LargePaperIsClampedInTheFieldsButKeptExactForThePage)
{
    printer::DevMode mode;
    // A scan 20,000 pixels wide: 52,916 tenths of a millimetre do not fit 16 bits.
    mode.SetPaperSize(20000 * 254.0 / 96.0, 480 * 254.0 / 96.0);
    EXPECT_EQ(mode.dmPaperWidth, 32767);
    EXPECT_EQ(mode.dmPaperLength, 1270);
    EXPECT_EQ(mode.dmPaperSize, printer::DMPAPER_USER);
    // The exact width is 529166.67 hundredths, cut rather than rounded up. Taken from the clamped
    // field it would be 327670.
    EXPECT_EQ(mode.PageWidthHundredthsMm(), 529166);
    EXPECT_EQ(mode.PageLengthHundredthsMm(), 12700);
    auto bytes = mode.ToBytes();
    EXPECT_EQ(bytes[68] | (bytes[69] << 8), 220);          // dmSize
    EXPECT_EQ(bytes[90] | (bytes[91] << 8), 96);           // dmPrintQuality
    // 0x0E is 2 + 4 + 8, one bit for each of the three fields; the mask leaves other flags open.
    EXPECT_EQ(bytes[72] & 0x0E, 0x0E);                     // paper size, length and width fields set
}

TEST(EmfPageRecorder, HeaderDescribesThePageAndPictureRecordTheBitmap)
{
    printer::EmfPageRecorder page(25400, 12700); // 960 x 480 pixels at 96 dpi
    // 25400 hundredths of a millimetre are 10 inches, at 96 pixels each.
    EXPECT_EQ(page.DeviceWidth(), 960);
    EXPECT_EQ(page.DeviceHeight(), 480);
    // Three bytes a pixel and no padding between rows: 18 bytes in all.
    std::vector<uint8_t> pixels(2 * 3 * 3, 0x7F);
    page.StretchDIBits(10, 20, 100, 50, 2, 3, pixels);
    std::vector<uint8_t> emf = page.Finish();
    EXPECT_EQ(U32(emf, 0), 1u);                  // EMR_HEADER
    EXPECT_EQ(U32(emf, 32), 25400u);             // rclFrame.right
    EXPECT_EQ(U32(emf, 36), 12700u);             // rclFrame.bottom
    EXPECT_EQ(U32(emf, 40), 0x464D4520u);        // " EMF"
    EXPECT_EQ(U32(emf, 48), emf.size());         // nBytes
    EXPECT_EQ(U32(emf, 52), 3u);                 // header, picture, end
    EXPECT_EQ(U32(emf, 72), 960u);               // szlDevice
    // The header record's size is at offset 4, so it is also where the next record starts.
    const size_t picture = U32(emf, 4);
    EXPECT_EQ(U32(emf, picture), 81u);           // EMR_STRETCHDIBITS
    EXPECT_EQ(U32(emf, picture + 8), 10u);       // rclBounds.left
    EXPECT_EQ(U32(emf, picture + 72), 100u);     // cxDest
    // Two pixels take 6 bytes, padded to 8; three rows make 24, against the 18 passed in.
    EXPECT_EQ(U32(emf, picture + 60), 2u * 4 * 3); // cbBitsSrc: rows padded to 4 bytes
    // The end record is 20 bytes long and comes last, so its type is found by counting back from
    // the end.
    EXPECT_EQ(U32(emf, emf.size() - 20), 14u);   // EMR_EOF
    std::vector<uint8_t> tooShort(5);
    EXPECT_THROW(page.StretchDIBits(0, 0, 1, 1, 2, 3, tooShort), std::runtime_error);
}

TEST(EmfSpoolWriter, RefusesToReplaceAFileAndRemovesAnUnfinishedOne)
{
    ScopedTempFolder folder;
    const std::string taken = folder / "taken.spl";
    std::ofstream(taken) << "someone else's";
    EXPECT_THROW(printer::EmfSpoolWriter(taken, u"job"), std::runtime_error);
    const std::string path = folder / "job.spl";
    {
        printer::EmfSpoolWriter writer(path, u"job");
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Read while the writer is still open: the file must be closed to others before it is
        // finished.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // The writer went out of scope without Close, so its file must be gone. That also frees the
    // path for the next writer, which would refuse an existing file.
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        printer::EmfSpoolWriter writer(path, u"R\u00e9sum\u00e9");
        writer.WriteDevMode(printer::DevMode{});
        writer.Close();
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t headerSize = U32(bytes, 4);
    EXPECT_EQ(U32(bytes, 8), 16u); // dpszDocName
    EXPECT_EQ(bytes[16], 'R');
    // The name is UTF-16 with the low byte first, two bytes a letter: R at 16, the accented e
    // (U+00E9) at 18.
    EXPECT_EQ(bytes[18], 0xE9);
    EXPECT_EQ(U32(bytes, headerSize), printer::EMRI_DEVMODE);
    EXPECT_EQ(U32(bytes, headerSize + 4), 220u);
    // Header, 8 bytes of record type and size, then the 220 bytes of the device mode; Close adds
    // nothing after them.
    EXPECT_EQ(bytes.size(), headerSize + 8 + 220);
}
