/*
 * Checks how font names are resolved to installed font files, how face records are read from those
 * files, and how a cache file spares a second reading. The name lookups share one catalogue filled
 * from a pinned fontconfig configuration, while the matching rules are tried on catalogues that
 * hold only a few hand-made faces. The cache tests open one catalogue after another over the same
 * cache file and tell from the number of files read whether the cache was used, so the order of
 * their steps matters. Temporary paths carry the process id, which keeps test processes running
 * side by side apart.
 */
#include "pdfmodel/fonts/CFontEnumerator.h"

#include "pdfmodel/fonts/FontSubstitution.h"
#include "pdfmodel/fonts/InstalledFontCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::filesystem::path kPinnedFonts =
    std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/fixtures/fonts/fonts.conf";

// The catalogue over the pinned font set, read once for all tests of this file.
const CFontEnumerator& PinnedCatalogue() {
    // No cache path is given here, so these faces can serve as the reference that the cached ones
    // are compared with.
    static CFontEnumerator catalogue(kPinnedFonts);
    // The comma expression makes the enumeration part of a static's initialiser, so it runs once,
    // on the first call, and later calls find the catalogue filled.
    static bool filled = (catalogue.EnumerateFonts(), true);
    (void)filled;
    return catalogue;
}

// Builds a face without any file behind it. Only the italic flag taken from the angle is set; the
// one taken from the style, like the other fields not named here, keeps its default.
WINDOWS_FONT Face(const char* family, const char* postScript, int weight, bool italic) {
    WINDOWS_FONT face;
    face.familyName = family;
    face.postScriptName = postScript;
    face.fullName = postScript;
    face.weight = weight;
    face.italicByAngle = italic;
    return face;
}

}  // namespace

TEST(CFontEnumerator, WindowsNamesFindTheirMetricCompatibleFaces) {
    struct Case {
        const char* name;
        int weight;
        bool italic;
        const char* family;
        const char* file;
    };
    // The family expected is the Windows one although the file is a replacement.
    // LiberationSans-Regular.ttf shows this from both sides: asked for as "Arial" it reports
    // "Arial", asked for as "LiberationSans" it reports "Liberation Sans".
    const Case cases[] = {
        {"Arial-BoldMT", 700, false, "Arial", "LiberationSans-Bold.ttf"},
        {"Arial", 400, false, "Arial", "LiberationSans-Regular.ttf"},
        {"Arial", 400, true, "Arial", "LiberationSans-Italic.ttf"},
        {"TimesNewRoman", 700, true, "Times New Roman", "LiberationSerif-BoldItalic.ttf"},
        {"CourierNew", 400, false, "Courier New", "LiberationMono-Regular.ttf"},
        {"Calibri", 700, false, "Calibri", "Carlito-Bold.ttf"},
        {"Cambria", 400, false, "Cambria", "Caladea-Regular.ttf"},
        {"LiberationSans", 400, false, "Liberation Sans", "LiberationSans-Regular.ttf"},
    };
    const CFontEnumerator& catalogue = PinnedCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto face = catalogue.MatchFont(c.name, c.weight, 5, c.italic, {});
        // The result is an optional, so an empty one has to end the test before it is dereferenced
        // below.
        ASSERT_TRUE(face);
        EXPECT_EQ(face->familyName, c.family);
        EXPECT_EQ(face->path.filename(), c.file);
    }
    // A name without a counterpart gives an empty result, not some nearest face; finding another
    // name to try is left to the caller, as the substitution test below does.
    EXPECT_FALSE(catalogue.MatchFont("Wingdings", 400, 5, false, {}));
}

TEST(CFontEnumerator, ReadsFaceRecordsFromFiles) {
    // This reads an absolute system path, not a fixture, so the test needs the Liberation fonts
    // installed in exactly this place.
    auto records = CFontEnumerator::ReadFontFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf");
    ASSERT_EQ(records.size(), 1u);
    const WINDOWS_FONT& face = records[0];
    EXPECT_EQ(face.faceIndex, 0);
    EXPECT_EQ(face.familyName, "Liberation Serif");
    EXPECT_EQ(face.postScriptName, "LiberationSerif-BoldItalic");
    // Bold and italic are recorded from separate sources; this file is italic by both its style
    // and its angle, so both flags must be set.
    EXPECT_TRUE(face.boldByStyle);
    EXPECT_TRUE(face.italicByStyle);
    EXPECT_TRUE(face.italicByAngle);
    EXPECT_EQ(face.weight, 700);
    EXPECT_EQ(face.widthClass, 5);
    EXPECT_GT(face.winAscent, 0);
    // The descent is held as a negative number, measured downwards from the baseline.
    EXPECT_LT(face.winDescent, 0);
    EXPECT_EQ(face.unitsPerEm, 2048);
    EXPECT_NE(face.charset, 1);

    // A Type 1 font goes through the same reader and fills the same record, weight included.
    auto type1 = CFontEnumerator::ReadFontFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1");
    ASSERT_EQ(type1.size(), 1u);
    EXPECT_EQ(type1[0].weight, 700);
    EXPECT_EQ(type1[0].postScriptName, "NimbusSans-Bold");
    // A file that cannot be found gives an empty list, so callers test for emptiness.
    EXPECT_TRUE(CFontEnumerator::ReadFontFile("/nonexistent.ttf").empty());
}

TEST(CFontEnumerator, FindsFilesByPostScriptName) {
    const CFontEnumerator& catalogue = PinnedCatalogue();
    auto file = catalogue.FindFontFile("Arial-BoldMT");
    ASSERT_TRUE(file);
    // The PostScript name asked for is the Windows one, yet the file found is the Liberation
    // replacement. The second half of the pair is the index of the face within that file.
    EXPECT_EQ(file->first.filename(), "LiberationSans-Bold.ttf");
    EXPECT_EQ(file->second, 0);
    EXPECT_TRUE(catalogue.FindFontFile("NimbusRoman-Regular"));
    EXPECT_FALSE(catalogue.FindFontFile("arial-boldmt"));  // exact comparison
}

TEST(CFontEnumerator, RelaxedSweepPicksClosestWeightThenItalic) {
    CFontEnumerator catalogue;
    catalogue.AddFace(Face("Garamond", "Garamond", 400, false));
    catalogue.AddFace(Face("Garamond", "GaramondItalic", 400, true));
    // Skipping the prefix passes leaves the relaxed sweep to answer alone. Both faces have weight
    // 400 and so are equally far, 300, from the 700 asked for; the tie is settled by the italic
    // flag.
    auto face = catalogue.MatchFont("Garamond", 700, 0, false, {.skipPrefixPasses = true});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName, "Garamond");
    face = catalogue.MatchFont("Garamond", 700, 0, true, {.skipPrefixPasses = true});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName, "GaramondItalic");
    // One option allows only the prefix passes and the other skips them, so no pass remains and
    // the result is empty although the family is present.
    EXPECT_FALSE(catalogue.MatchFont("Garamond", 700, 0, false, {.prefixOnly = true, .skipPrefixPasses = true}));
}

TEST(CFontEnumerator, PrefixPassNeedsExactPostScriptName) {
    CFontEnumerator catalogue;
    catalogue.AddFace(Face("Frutiger", "Frutiger-Roman", 400, false));
    catalogue.AddFace(Face("Frutiger", "Frutiger-Bold", 700, false));
    auto face = catalogue.MatchFont("Frutiger-Bold", 700, 0, false, {});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName, "Frutiger-Bold");
    // Both PostScript names begin with "Frutiger-"; the face expected is the one whose weight is
    // the 400 asked for.
    face = catalogue.MatchFont("Frutiger", 400, 0, false, {});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName, "Frutiger-Roman");  // pass C: name followed by "-"
}

// A folder of its own with a fontconfig configuration listing only its "fonts" folder.
class FontFolder {
public:
    // The folder name depends only on the process id, so two objects alive at once in one process
    // would share it, and the second would delete the first one's files. Clearing it first also
    // removes what an interrupted run may have left.
    FontFolder() : m_root(std::filesystem::temp_directory_path() / ("folvane-fonts-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "fonts");
        // The fontconfig cache is placed inside the folder too, so it disappears with it. The
        // unnamed stream closes at the end of the statement, which leaves the file complete before
        // a catalogue reads it.
        std::ofstream(m_root / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>"
                                             << (m_root / "fonts").string() << "</dir>\n  <cachedir>"
                                             << (m_root / "fc-cache").string() << "</cachedir>\n</fontconfig>\n";
    }
    ~FontFolder() {
        // With an error code the removal reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    // Puts a copy of the file under the name, with a time later than any before, so both
    // fontconfig (by the folder's time) and the cache (by the file's) see the change.
    void Put(const char* from, const char* name) {
        std::filesystem::copy_file(from, m_root / "fonts" / name, std::filesystem::copy_options::overwrite_existing);
        Touch(m_root / "fonts" / name);
    }
    // The removal itself sets the folder's time to the present, so Touch must come after it to
    // move that time past all earlier ones.
    void Remove(const char* name) {
        std::filesystem::remove(m_root / "fonts" / name);
        Touch(m_root / "fonts");
    }
    // Gives a new catalogue each time, over the same cache.bin, so what one catalogue saved can be
    // found by the next.
    CFontEnumerator Catalogue() const { return CFontEnumerator(m_root / "fonts.conf", m_root / "cache.bin"); }
    std::filesystem::path CacheFile() const { return m_root / "cache.bin"; }

private:
    void Touch(const std::filesystem::path& path) {
        // Steps of ten seconds stay distinct even where the file system stores coarse times, and
        // no test has to wait. Three calls give the start time plus 10, 20 and 30 seconds.
        m_time += std::chrono::seconds(10);
        std::filesystem::last_write_time(path, m_time);
        std::filesystem::last_write_time(m_root / "fonts", m_time);
    }
    std::filesystem::path m_root;
    std::filesystem::file_time_type m_time = std::filesystem::file_time_type::clock::now();
};

TEST(CFontEnumerator, CachedFacesAreTheFacesTheFilesGive) {
    const auto cacheFile = std::filesystem::temp_directory_path() / ("folvane-font-cache-" + std::to_string(::getpid()));
    // A cache left in place would answer for the first catalogue, and the count of files read
    // below would be too low.
    std::filesystem::remove(cacheFile);
    CFontEnumerator first(kPinnedFonts, cacheFile);
    first.EnumerateFonts();
    ASSERT_GT(first.GetFaceCount(), 10u);
    EXPECT_GT(first.GetFilesRead(), 10u);
    EXPECT_EQ(first.GetFaces(), PinnedCatalogue().GetFaces());

    CFontEnumerator second(kPinnedFonts, cacheFile);
    second.EnumerateFonts();
    // The first catalogue still exists here, so its cache must have been saved already and not by
    // its destructor.
    EXPECT_EQ(second.GetFilesRead(), 0u);
    EXPECT_EQ(second.GetFaces(), first.GetFaces());

    // A damaged cache reads as empty: every file is read again, with the same faces.
    for (const std::string& damage : {std::string("FolvaneInstalledFonts/1"), std::string(300, '\xff')}) {
        // Truncating drops whatever the previous catalogue left in the file, so the damage is all
        // that the next one finds.
        std::ofstream(cacheFile, std::ios::binary | std::ios::trunc) << damage;
        CFontEnumerator third(kPinnedFonts, cacheFile);
        third.EnumerateFonts();
        EXPECT_EQ(third.GetFilesRead(), first.GetFilesRead());
        EXPECT_EQ(third.GetFaces(), first.GetFaces());
    }
    // Records another build of the program wrote are not used.
    InstalledFontCache other(cacheFile, "another build");
    // The record is made with the file's true stamp but no faces. Were it accepted, the fourth
    // catalogue would read one file fewer and lack the face of that file.
    other.Keep("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
               *InstalledFontCache::StampOf("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"), {});
    ASSERT_TRUE(other.Save());
    CFontEnumerator fourth(kPinnedFonts, cacheFile);
    fourth.EnumerateFonts();
    EXPECT_EQ(fourth.GetFilesRead(), first.GetFilesRead());
    EXPECT_EQ(fourth.GetFaces(), first.GetFaces());
    std::filesystem::remove(cacheFile);
}

TEST(InstalledFontCache, EachProgramKeepsAFileOfItsOwnAndUnusedOnesGo) {
    const auto folder = std::filesystem::temp_directory_path() / ("folvane-font-caches-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The file name is derived from the text that identifies the program: the same text gives the
    // same path, another text another path.
    const auto window = InstalledFontCache::FileFor(folder, "/usr/bin/folvane@1:2 freetype 2.12.1");
    const auto command = InstalledFontCache::FileFor(folder, "/usr/bin/folvane-convert@3:4 freetype 2.12.1");
    EXPECT_NE(window, command);
    EXPECT_EQ(window, InstalledFontCache::FileFor(folder, "/usr/bin/folvane@1:2 freetype 2.12.1"));
    EXPECT_EQ(window.parent_path(), folder);

    // Files of earlier builds and the one file programs once shared, unwritten for months,
    // go when a program saves its own; a file another program wrote lately stays, and so
    // does anything not a cache file.
    const auto old = std::filesystem::file_time_type::clock::now() - InstalledFontCache::kUnusedFileAge -
                     std::chrono::hours(24);
    const std::vector<std::string> stale{"installed-fonts.bin", "installed-fonts-00000000000000aa.bin"};
    for (const std::string& name : stale) std::ofstream(folder / name) << "old";
    std::ofstream(folder / "notes.bin") << "not a cache";
    // The times are set after the writing, which would otherwise renew them. notes.bin is made
    // just as old, so only its name can spare it.
    for (const std::string& name : {stale[0], stale[1], std::string("notes.bin")})
        std::filesystem::last_write_time(folder / name, old);
    // This is the opposite case: the name is that of a cache file, and only its recent time keeps
    // it.
    std::ofstream(command) << "recent";

    const std::filesystem::path font = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    InstalledFontCache cache(window, "/usr/bin/folvane@1:2 freetype 2.12.1");
    cache.Keep(font, *InstalledFontCache::StampOf(font), {});
    // Saving is what sweeps the folder, so the checks of what stayed and what went have to follow
    // it.
    ASSERT_TRUE(cache.Save());
    EXPECT_TRUE(std::filesystem::exists(window));
    EXPECT_TRUE(std::filesystem::exists(command));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.bin"));
    for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    std::filesystem::remove_all(folder);
}

TEST(CFontEnumerator, CacheNeverGivesAFaceOfAChangedOrRemovedFile) {
    FontFolder folder;
    folder.Put("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "face.ttf");
    {
        CFontEnumerator catalogue = folder.Catalogue();
        catalogue.EnumerateFonts();
        EXPECT_EQ(catalogue.GetFilesRead(), 1u);
        EXPECT_TRUE(catalogue.FindFontFile("LiberationSans"));
    }
    // The same path now holds another face.
    folder.Put("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "face.ttf");
    {
        CFontEnumerator catalogue = folder.Catalogue();
        catalogue.EnumerateFonts();
        // The path is unchanged, so a cache that compared paths alone would read nothing and still
        // offer LiberationSans.
        EXPECT_EQ(catalogue.GetFilesRead(), 1u);
        EXPECT_FALSE(catalogue.FindFontFile("LiberationSans"));
        EXPECT_TRUE(catalogue.FindFontFile("LiberationSerif"));
    }
    // A file added beside it is read; the unchanged one comes from the cache.
    folder.Put("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", "mono.ttf");
    {
        CFontEnumerator catalogue = folder.Catalogue();
        catalogue.EnumerateFonts();
        EXPECT_EQ(catalogue.GetFilesRead(), 1u);
        EXPECT_TRUE(catalogue.FindFontFile("LiberationSerif"));
        EXPECT_TRUE(catalogue.FindFontFile("LiberationMono"));
    }
    folder.Remove("face.ttf");
    {
        CFontEnumerator catalogue = folder.Catalogue();
        catalogue.EnumerateFonts();
        // Nothing is read because the remaining file is unchanged, and a record of the removed
        // file must not bring its face back.
        EXPECT_EQ(catalogue.GetFilesRead(), 0u);
        EXPECT_FALSE(catalogue.FindFontFile("LiberationSerif"));
        EXPECT_TRUE(catalogue.FindFontFile("LiberationMono"));
    }
}

TEST(FontSubstitution, ChainsNamesUntilArial) {
    EXPECT_STREQ(GetSubstituteFontName("Helv"), "Helvetica");
    // Each call goes one step along the chain, and lower case is accepted: "Helv" leads to
    // "Helvetica", and that to "Arial".
    EXPECT_STREQ(GetSubstituteFontName("helvetica"), "Arial");
    EXPECT_STREQ(GetSubstituteFontName("CMR10"), "TimesNewRoman");
    EXPECT_STREQ(GetSubstituteFontName("SimHei"), "ArialUnicodeMS");
    EXPECT_STREQ(GetSubstituteFontName("Courier"), "CourierNew");
    // Null marks the end of the chain, so a caller that follows it has to test for null before
    // using the name.
    EXPECT_EQ(GetSubstituteFontName("Arial"), nullptr);
    // Following the chain from "Helv" against the pinned set ends at an installed face.
    const CFontEnumerator& catalogue = PinnedCatalogue();
    const char* name = "Helv";
    std::optional<WINDOWS_FONT> face;
    // The loop stops at the first face found or at the end of the chain; the limit of ten steps
    // keeps a circular chain from running forever.
    for (int step = 0; step < 10 && name && !face; ++step) {
        face = catalogue.MatchFont(name, 400, 5, false, {});
        if (!face) name = GetSubstituteFontName(name);
    }
    ASSERT_TRUE(face);
    EXPECT_EQ(face->familyName, "Arial");
}
