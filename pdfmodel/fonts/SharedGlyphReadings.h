#pragma once

// What glyph recognition read of the embedded font programs of a file, shared by its
// readings: the page workers each read the converted file on their own, load the same
// fonts at the same moment, and would each draw every glyph of every program and match
// it against the glyph database again. The first reading to load a program reads it and
// hands its finished GlyphRenderMemo over; the others wait for it and start from it.
//
// A program's pictures and matches depend on nothing but its bytes (FreeType draws a
// glyph the same way every time at one size; the database matches a picture the same
// way for the same font key), and the bytes of one object of one unchanged file are the
// same for every reading (see pdfl::CosShareKeyOf). Memos are handed over only while a
// Sharing lives (the page workers run). A memo is kept until as many readings as the
// Sharings announced have had it (each reading loads a program once), and only the most
// recent, in at most kMaxBytes in all; what is left goes when the last Sharing ends.

#include "pdfmodel/fonts/GlyphRenderMemo.h"

#include "platform/pdfl/CosCacheKey.h"
#include "platform/pdfl/CosShareTable.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class SharedGlyphReadings {
public:
    static constexpr std::size_t kMaxBytes = 2u << 20;

    // The program's stream and its glyph count: a memo is of one face.
    struct Key {
        pdfl::CosShareKey stream;
        int glyphCount = 0;
        bool operator==(const Key&) const = default;
    };

    static SharedGlyphReadings& Process();

    // While one lives, what a reading read of a program is kept for the others: for
    // `readings` readings of its file, and those AddReadings adds.
    class Sharing {
    public:
        explicit Sharing(int readings);
        ~Sharing();
        Sharing(const Sharing&) = delete;
        Sharing& operator=(const Sharing&) = delete;
        void AddReadings(int more);

    private:
        int m_readings = 0;
    };

    // Another reading's finished memo of the program; null when there is none, and then
    // `claimed` tells whether this reading must Finish the program (while it reads it, the
    // other readings that ask wait for it).
    std::shared_ptr<const GlyphRenderMemo> FindOrClaim(const Key& key, bool& claimed);
    // Ends a claim: `memo` is what this reading read of the program, null when the load
    // failed (the other readings then read the program themselves).
    void Finish(const Key& key, std::unique_ptr<GlyphRenderMemo> memo);

    std::size_t BytesKept() const;

private:
    pdfl::CosShareTable<GlyphRenderMemo, Key> m_memos;  // finds a memo while it is kept
    mutable std::mutex m_lock;
    struct Kept {
        std::shared_ptr<const GlyphRenderMemo> memo;
        int readings = 0;  // that have had it
    };
    std::deque<Kept> m_recent;  // oldest first
    std::size_t m_bytes = 0;
    int m_sharings = 0;
    int m_readings = 0;  // announced by the living Sharings
};
