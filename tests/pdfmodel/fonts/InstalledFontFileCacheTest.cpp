/*
 * Checks a cache that hands out font faces by file path and face index and reads a file again once
 * it has changed. Each test copies Liberation fonts into a temporary folder of its own and asks a
 * fresh cache for them. Equal pointers show that a face was reused, and the read counter shows
 * whether a file was read again. The steps within a test build on each other, so their order
 * matters.
 */
#include "pdfmodel/fonts/InstalledFontFileCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path kLiberation = "/usr/share/fonts/truetype/liberation2";

class InstalledFontFileCacheTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("folvane-fontcache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Overwriting is allowed so that a test can put another font under a path the cache already
    // knows. copy_file throws if the Liberation fonts are not installed.
    std::filesystem::path Install(const std::string& name, const std::string& source) {
        const auto path = m_folder / name;
        std::filesystem::copy_file(kLiberation / source, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    std::filesystem::path m_folder;
};

}  // namespace

TEST_F(InstalledFontFileCacheTest, ReadsAFaceOnceWhileItsFileIsUnchanged) {
    InstalledFontFileCache cache;
    const auto path = Install("face.ttf", "LiberationSans-Regular.ttf");
    const auto first = cache.Get(path, 0, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetFamilyName(), "Liberation Sans");
    EXPECT_EQ(cache.Get(path, 0, nullptr), first);
    EXPECT_EQ(cache.GetReadCount(), 1u);

    // Another face of the same file is another entry (this file has one face only).
    EXPECT_FALSE(cache.Get(path, 1, nullptr));

    // Replaced by another font: read again, never the old face.
    Install("face.ttf", "LiberationSerif-Regular.ttf");
    const auto replaced = cache.Get(path, 0, nullptr);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->GetFamilyName(), "Liberation Serif");
    // The old face is still held by first, so its address cannot have been reused and unequal
    // pointers do mean a new face.
    EXPECT_NE(replaced, first);

    // Same size, new time: read again.
    const auto before = cache.GetReadCount();
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    const auto touched = cache.Get(path, 0, nullptr);
    ASSERT_TRUE(touched);
    EXPECT_EQ(cache.GetReadCount(), before + 1);
    EXPECT_EQ(cache.Get(path, 0, nullptr), touched);

    // Removed: no face, and a program handed out earlier stays usable.
    std::filesystem::remove(path);
    EXPECT_FALSE(cache.Get(path, 0, nullptr));
    EXPECT_GT(first->GetCharWidth('A', true, nullptr), 0);
}

TEST_F(InstalledFontFileCacheTest, KeepsTheMostRecentlyUsedFacesOnly) {
    InstalledFontFileCache cache;
    std::vector<std::filesystem::path> paths;
    // The bound is inclusive, giving one file more than the cache holds. With a limit of 4, files
    // 0 to 3 fill it, asking for 0 again leaves 1 the oldest, and file 4 pushes 1 out. The files
    // have equal contents, so only their paths tell the entries apart.
    for (std::size_t i = 0; i <= InstalledFontFileCache::kMaxFaces; ++i)
        paths.push_back(Install("face" + std::to_string(i) + ".ttf", "LiberationMono-Regular.ttf"));
    const auto kept = cache.Get(paths[0], 0, nullptr);
    for (std::size_t i = 1; i < InstalledFontFileCache::kMaxFaces; ++i) ASSERT_TRUE(cache.Get(paths[i], 0, nullptr));
    EXPECT_EQ(cache.Get(paths[0], 0, nullptr), kept);  // now the most recent
    ASSERT_TRUE(cache.Get(paths.back(), 0, nullptr));  // drops paths[1]
    EXPECT_EQ(cache.GetCount(), InstalledFontFileCache::kMaxFaces);
    const auto reads = cache.GetReadCount();
    EXPECT_EQ(cache.Get(paths[0], 0, nullptr), kept);
    EXPECT_EQ(cache.GetReadCount(), reads);
    // This must come last, since reading the dropped face back into a full cache pushes out
    // another one.
    ASSERT_TRUE(cache.Get(paths[1], 0, nullptr));
    EXPECT_EQ(cache.GetReadCount(), reads + 1);
}
