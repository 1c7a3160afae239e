#pragma once

// Large pictures already built into records, kept across the pages and exports of one
// document. Exporting a page to EPUB and then to DOC, or a document to one format after
// another, builds the same record from the same pixels each time; for a scan's
// page-sized picture with a mask that is seconds of compression. An entry is found only
// when every input of the build is the same (the pixels and the mask compared byte for
// byte), so a record taken from here has exactly the bytes a new build would have.
// Entries are kept while they fit a byte budget, the least recently used going first.
//
// A picture drawn from a PDF image object is also kept by its source: the object and the
// few settings its build reads. Exporting a scan's page to EPUB and then to DOC then
// decodes its JPEG 2000 and JBIG2 data, unpacks and converts its samples only once.

#include "pdfmodel/objects/PDF_IMAGE_DATA.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class ImageRecordCache {
public:
    // What a record's build depends on besides its pixels and mask.
    struct Settings {
        int objectKey = -1;
        int bitsKind = 24;
        std::int32_t keyColor = -1;
        int maskWidth = 0;
        int maskHeight = 0;
        bool forcePng = false;
        int dpi = 0;
        int documentKind = -1;  // where the build differs by document kind; -1 where not

        bool operator==(const Settings&) const = default;
    };

    // Where a record came from, told by every input of its build other than the open
    // document's unchanging data: a PDF image object, or a region of a page drawn.
    struct Source {
        enum Kind : int { kImageObject, kDrawnRegion };
        Kind kind = kImageObject;
        std::array<std::int64_t, 12> values{};

        // An image object's picture: the object, the opacity it is drawn with (16.16) and
        // the document kind where the build differs by it (-1 where not).
        static Source ImageObject(int objectKey, std::int32_t fillFactor, int documentKind)
        {
            return Source{kImageObject, {objectKey, fillFactor, documentKind}};
        }

        bool operator==(const Source&) const = default;
    };
    // Counters a build raised (counter, times), to be raised again when its record is reused.
    using Counts = std::vector<std::pair<int, int>>;
    struct SourceHit {
        PDF_IMAGE_DATA record;
        Counts counted;
    };

    // Bytes kept at most (pixels and mask of the key, encoded bytes of the record or the
    // inputs of its deferred encoding).
    static constexpr std::size_t kBudget = 16u << 20;
    // Smaller pictures are cheap enough to build again.
    static constexpr std::int64_t kSmallestPixels = 1'000'000;
    // Pictures of image objects with fewer pixels (picture or mask) are built quickly enough again.
    static constexpr std::int64_t kSmallestSourcePixels = 100'000;

    // Whether a picture of this many pixels (at the size it is built at) may be worth
    // keeping, before it is built.
    static bool Candidate(std::int64_t pixels) { return pixels >= kSmallestPixels; }
    // Whether a built record is worth keeping: a large picture whose encoding compresses
    // (a bitmap record is only its pixels).
    static bool Worthwhile(const PDF_IMAGE_DATA& built);

    // A copy of the record built with these settings from these pixels and mask, with id
    // 0, no users and nothing written yet; nothing when there is none.
    std::optional<PDF_IMAGE_DATA> Find(const Settings& settings, std::span<const std::uint8_t> dib,
                                       std::span<const std::uint8_t> mask);
    // Keeps the record built with these settings from `dib` and `mask` (taken over) when
    // it is worthwhile and fits the budget, dropping the least recently used entries to
    // make room.
    void Add(const Settings& settings, std::vector<std::uint8_t>&& dib, std::vector<std::uint8_t>&& mask,
             const PDF_IMAGE_DATA& built);
    // A copy of the record built from this source (id 0, no users, not written) with the
    // counters its build raised; nothing when there is none.
    std::optional<SourceHit> FindSource(const Source& source);
    // Keeps the record built from `source`, whose picture or mask has `sourcePixels`
    // pixels, when that many are worth keeping and the record fits the budget. A bitmap
    // record of an image object is the object's samples unpacked: reading them again
    // costs little next to the memory they hold while kept (a page-wide one-bit scan is
    // half a megabyte), so it is kept only when its data came through a slow decoder
    // (JPEG 2000, JBIG2). Records of drawn regions are always worth keeping.
    void AddSource(const Source& source, std::int64_t sourcePixels, const PDF_IMAGE_DATA& built, Counts counted,
                   bool slowDecoder = false);
    void Clear();

    std::size_t Size() const { return m_entries.size(); }
    std::size_t Bytes() const { return m_bytes; }

private:
    struct Entry {
        bool bySource = false;  // found by `source`, else by `settings` and the pixels
        Source source;
        Counts counted;
        Settings settings;
        std::vector<std::uint8_t> dib;
        std::vector<std::uint8_t> mask;
        PDF_IMAGE_DATA record;
        std::uint64_t lastUse = 0;
        // Counted when kept, and again before entries are dropped for room: a deferred
        // record counts the larger of its inputs (its held bytes when kept) and its bytes
        // once made.
        std::size_t bytes = 0;
    };

    // Makes room for `bytes` more, the least recently used entries going first.
    void MakeRoom(std::size_t bytes);
    // Keeps a new entry as the most recently used, room made for it first.
    void Keep(Entry&& entry);
    static void MakeFresh(PDF_IMAGE_DATA& record);

    std::vector<Entry> m_entries;
    std::size_t m_bytes = 0;
    std::uint64_t m_clock = 0;
};
