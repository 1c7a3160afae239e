/*
 * Prints images through PrintPdfTaskList and checks the PDFs, the progress calls, the message
 * boxes and the cleanup of job files. An environment variable puts a Python script in the place of
 * the conversion program, and that script writes a report the tests read back. ImagePrintFixture
 * sets this up and must exist before a task list runs. Page sizes are read with pdfinfo, apart
 * from the code under test.
 */
#include "creator/PrintPdfTaskList.h"

#include "engine/Receiver.h"
#include "foundation/TextConversions.h"
#include "platform/ui/MessageBox.h"
#include "tests/creator/CreatorTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Keeps each progress call as a pair of page and total, in call order. The tests compare the whole
// vector, so a missing, repeated or swapped call fails.
class ProgressReceiver : public Receiver {
public:
    int Receive(int, Sender*) override { return 0; }
    void SetProgress(int page, int total, bool) override { pages.emplace_back(page, total); }
    std::vector<std::pair<int, int>> pages;
};

// The virtual printer with an independent stand-in for its conversion program.
struct ImagePrintFixture {
    // Must stay the first member: report takes its path from this folder, and members are built in
    // the order they are declared and destroyed in reverse.
    CreatorTestEnvironment env;
    ScopedEnvironment helper{"FOLVANE_PRINTER_HELPER", FOLVANE_SOURCE_DIR "/tests/creator/spool_helper.py"};
    ScopedEnvironment report{"SPOOL_REPORT", env.Folder() / "report.txt"};
    ui::ScopedMessageBoxAnswers answers;
    ProgressReceiver receiver;

    // Sizes are pairs of width and height in pixels, so four numbers describe two images. For the
    // kind "tiff" the name is only a base, to which the script adds ".0.tif", ".1.tif" and so on.
    std::string Make(const std::string& kind, const std::string& name, std::vector<int> sizes)
    {
        std::vector<std::string> args = {"/usr/bin/python3", FOLVANE_SOURCE_DIR "/tests/creator/make_images.py", kind,
                                         env.Folder() / name};
        for (int size : sizes)
            args.push_back(std::to_string(size));
        // An ASSERT macro would not compile here, because it returns without a value and this
        // method returns a string.
        EXPECT_EQ(testsupport::RunProgram(args).status, 0);
        return env.Folder() / name;
    }
    // Gives an empty string if the helper wrote no report, since the failed stream yields no
    // characters.
    std::string Report() const
    {
        std::ifstream in(env.Folder() / "report.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> PageSizes(const std::string& pdf) const
    {
        // With a page range pdfinfo prints a size line for each page instead of a single one for
        // the document. Pages after 99 would not be seen.
        auto info = testsupport::RunProgram({"pdfinfo", "-f", "1", "-l", "99", pdf});
        // Lines "Page    1 size: 720 x 360 pts".
        std::vector<std::string> sizes;
        std::istringstream lines(info.output);
        for (std::string line; std::getline(lines, line);) {
            size_t at = line.find(" size: ");
            size_t pts = line.rfind(" pts");
            // Only lines that begin with "Page " and hold both marks count, so "Pages:" and the
            // rotation lines are skipped.
            if (line.rfind("Page ", 0) != 0 || at == std::string::npos || pts == std::string::npos || pts <= at)
                continue;
            // The mark " size: " is 7 characters long. In the line shown above it starts at 9 and
            // " pts" at 25, so 9 characters from 16 on are taken: "720 x 360".
            std::string size = line.substr(at + 7, pts - at - 7);
            sizes.push_back(size.substr(size.find_first_not_of(' ')));
        }
        return sizes;
    }
    // Tells whether a file starting with "job-" is still there after about two seconds. It looks
    // up to 100 times, 20 ms apart, so a file that is removed slightly late does not fail the
    // test. The brenvik folder must exist, or the directory iterator throws.
    bool SpoolFilesLeft() const
    {
        for (int i = 0; i < 100; ++i) {
            bool left = false;
            for (const auto& entry : std::filesystem::directory_iterator(env.Folder() / "brenvik"))
                left = left || entry.path().filename().string().rfind("job-", 0) == 0;
            if (!left)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

} // namespace

TEST(ImagePrinting, ImageBecomesOnePageOfItsSizeAt96Dpi)
{
    ImagePrintFixture f;
    const std::string png = f.Make("png", "wide.png", {960, 480});
    PrintPdfTaskList list({Utf8ToUtf16(png)}, Utf8ToUtf16(f.env.Folder().Path().string()), &f.receiver);
    list.Run();
    EXPECT_TRUE(f.answers.Requests().empty());
    ASSERT_TRUE(list.GetTasks()[0].IsDone()) << f.Report();
    // At 96 dpi 960 pixels are 10 inches, or 720 points, and 480 pixels are 5 inches, or 360
    // points.
    EXPECT_EQ(f.PageSizes(f.env.Folder() / "wide.pdf"), std::vector<std::string>{"720 x 360"});
    EXPECT_EQ(f.receiver.pages, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_NE(f.Report().find("job=wide doc=wide devmodes=2 pages=720.00x360.00"), std::string::npos) << f.Report();
    EXPECT_FALSE(f.SpoolFilesLeft());
}

TEST(ImagePrinting, PictureBookPrintsEveryFrameInOrderAsOneJob)
{
    ImagePrintFixture f;
    f.Make("tiff", "frames", {200, 100, 100, 300});
    const std::string tiff = f.env.Folder() / "two-frames.tif";
    // tiffcp joins both files into one TIFF with two frames, 200 x 100 and 100 x 300 pixels.
    ASSERT_EQ(testsupport::RunProgram({"tiffcp", f.env.Folder() / "frames.0.tif", f.env.Folder() / "frames.1.tif", tiff})
                  .status,
              0);
    const std::string png = f.Make("png", "wide.png", {960, 480});
    const std::string book = f.env.Folder() / "Holiday.pdf";
    // One task with several images and one target file makes a single PDF, unlike the list built
    // from inputs and an output folder.
    PrintPdfTask task({Utf8ToUtf16(tiff), Utf8ToUtf16(png)}, Utf8ToUtf16(book), &f.receiver);
    PrintPdfTaskList list(task);
    list.Run();
    EXPECT_TRUE(f.answers.Requests().empty());
    ASSERT_TRUE(list.GetTasks()[0].IsDone()) << f.Report();
    EXPECT_EQ(f.PageSizes(book), (std::vector<std::string>{"150 x 75", "75 x 225", "720 x 360"}));
    // The total counts frames, not files: two from the TIFF and one from the PNG.
    EXPECT_EQ(f.receiver.pages, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // The job is named after the target PDF, not after one of the images.
    EXPECT_NE(f.Report().find("job=Holiday doc=Holiday"), std::string::npos) << f.Report();
}

TEST(ImagePrinting, BadImagesAndAMissingPrinterFailWithTheirMessages)
{
    ImagePrintFixture f;
    const std::string fake = f.env.Folder() / "text.png";
    std::ofstream(fake) << "this is text";
    const std::string good = f.Make("png", "good.png", {10, 10});
    struct Case {
        std::vector<std::string> images;
        const char* helper;
        const char* message;
    };
    const Case cases[] = {
        {{fake}, nullptr, "invalid image"},
        {{good, fake}, nullptr, "invalid image"}, // a picture book ends at the bad image
        {{good}, "/nonexistent/helper", "opening printer failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Lives for one round of the loop, so the wrong helper path applies to its own case only.
        // Cases with a null helper keep the one from the fixture.
        std::optional<ScopedEnvironment> missing;
        if (c.helper)
            missing.emplace("FOLVANE_PRINTER_HELPER", c.helper);
        std::vector<std::u16string> images;
        for (const std::string& image : c.images)
            images.push_back(Utf8ToUtf16(image));
        // A new object for each case lets the count below start at zero.
        ui::ScopedMessageBoxAnswers answers;
        PrintPdfTaskList list(PrintPdfTask(images, Utf8ToUtf16(f.env.Folder() / "out.pdf"), &f.receiver));
        list.Run();
        EXPECT_FALSE(list.GetTasks()[0].IsDone());
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(Utf16ToUtf8(answers.Requests()[0].text), c.message);
        // In the second case a good image comes first, so this also shows that no PDF with only
        // some of the pages is left.
        EXPECT_FALSE(std::filesystem::exists(f.env.Folder() / "out.pdf"));
        EXPECT_FALSE(f.SpoolFilesLeft());
    }
}
