// The spool files of the virtual printer read back by the printer helper's own page loop.

#include "creator/ImagePrinting.h"

#include "foundation/TextConversions.h"
#include "helper/spool/EmfSpoolReader.h"
#include "tests/creator/CreatorTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Accepts whatever the page loop sends and notes just the page sizes, picture records and name.
// Every callback that can refuse returns true, so the loop runs to its end, and no PDF is written.
class PageSizeSink : public helper::EmfPageSink {
public:
    bool CreateDocument() override { return true; }
    bool BeginPage(int32_t width, int32_t height) override
    {
        pages.emplace_back(width, height);
        return true;
    }
    void EndPage() override {}
    void FlushBitmapStrips(uint32_t, std::span<const uint8_t>) override {}
    bool PlayRecord(uint32_t type, std::span<const uint8_t> record) override
    {
        // Records of this type are the ones counted as pictures; with one picture per page, two
        // pages give two entries. Other records are accepted unnoted.
        if (type == 81)
            pictureBytes.push_back(record.size());
        return true;
    }
    void CloseDocument() override {}
    bool SaveDocument(const std::string&, const std::u16string& name) override
    {
        documentName = name;
        return true;
    }

    // Width and height in points, shifted left by 16: 960 pixels at 96 dpi are 960 * 72 / 96 = 720
    // points, kept as 47185920.
    std::vector<std::pair<int32_t, int32_t>> pages;
    std::vector<size_t> pictureBytes;
    std::u16string documentName;
};

} // namespace

TEST(SpoolReadByHelper, PictureBookPagesHaveTheirFrameSizes)
{
    CreatorTestEnvironment env;
    // A "helper" that only keeps a copy of the spool file it is given.
    const std::string copy = env.Folder() / "copy.spl";
    const std::string keeper = env.Folder() / "keep-spool.sh";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run.
    std::ofstream(keeper) << "#!/bin/sh\ncp \"$1\" '" << copy << "'\n";
    ::chmod(keeper.c_str(), 0755);
    // Has to be set before PrintImageList, which starts the program named here.
    ScopedEnvironment helper("FOLVANE_PRINTER_HELPER", keeper);

    const std::string make = FOLVANE_SOURCE_DIR "/tests/creator/make_images.py";
    ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", make, "png", env.Folder() / "wide.png", "960", "480"}).status, 0);
    ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", make, "png", env.Folder() / "tall.png", "100", "300"}).status, 0);
    printer::PrintedJob job = PrintImageList({Utf8ToUtf16(env.Folder() / "wide.png"), Utf8ToUtf16(env.Folder() / "tall.png")},
                                             u"Album", "identity");
    // Waits up to about 5 s. The copy is read only after the script has ended, as it could be
    // incomplete before that.
    for (int i = 0; i < 500 && !job.HasEnded(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(job.HasEnded());
    ASSERT_TRUE(std::filesystem::exists(copy));

    PageSizeSink sink;
    ASSERT_TRUE(helper::ConvertSpoolFile(copy, env.Folder() / "out.pdf", sink));
    // 960 x 480 and 100 x 300 pixels at 96 dpi, in 16.16 fixed-point points.
    EXPECT_EQ(sink.pages, (std::vector<std::pair<int32_t, int32_t>>{{720 << 16, 360 << 16}, {75 << 16, 225 << 16}}));
    EXPECT_EQ(sink.pictureBytes.size(), 2u);
    EXPECT_NE(sink.documentName.find(u"Album"), std::u16string::npos);
}
