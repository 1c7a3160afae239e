#include "platform/imaging/TiffLibrary.h"

#include "platform/imaging/CxImage.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace imaging {
namespace {

// Whether libtiff is mapped in the process (a look that loads nothing).
bool TiffMapped()
{
    void* handle = ::dlopen("libtiff.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        ::dlclose(handle);
    return handle != nullptr;
}

// A page through libtiff and back; false when either way fails.
bool RoundTrip()
{
    CxImage page;
    if (!page.Create(16, 8, 24))
        return false;
    const CxImage* pages[] = {&page};
    std::vector<std::uint8_t> bytes;
    if (!CxImage::EncodeMultiPageTiff(pages, bytes))
        return false;
    CxImage back;
    return back.Decode(bytes, kTypeTif) && back.GetWidth() == 16 && back.GetHeight() == 8;
}

TEST(TiffLibrary, LoadedOnceWhileHeldAndUnloadedWhenLetGo)
{
    ReleaseTiff();
    ASSERT_FALSE(TiffMapped());
    std::shared_ptr<const TiffLibrary> held = Tiff();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Tiff(), held);
    EXPECT_TRUE(RoundTrip());
    EXPECT_EQ(Tiff(), held);  // the process's own hold kept it between uses
    ReleaseTiff();
    EXPECT_TRUE(TiffMapped());  // a holder is left
    held.reset();
    EXPECT_FALSE(TiffMapped());
    // Loaded again on the next use, and unloaded again.
    EXPECT_TRUE(RoundTrip());
    EXPECT_TRUE(TiffMapped());
    ReleaseTiff();
    EXPECT_FALSE(TiffMapped());
}

TEST(TiffLibrary, MissingOrIncompleteLibraryGivesNoTable)
{
    EXPECT_EQ(detail::LoadTiff("libtiff-missing.so.6"), nullptr);
    EXPECT_EQ(detail::LoadTiff("libz.so.1"), nullptr);  // loads, but has none of the calls
}

}  // namespace
}  // namespace imaging
