#pragma once

// RunWidths: what MeasureText gave for each run, kept by the run's address while a set of
// passes reads the runs without editing their text, font, size or style and without
// freeing any. The line layout measures every segment of a line; the paragraph passes
// then measure the same lines again (whole, their first word, once more when fitting
// them): with the widths kept, each run is measured once. The line layout's other question
// of a run, whether its installed face has all its glyphs, reads the same text, font and
// style, and is kept beside the width when asked.
//
// An open-addressing table of run addresses: a look-up is a multiply and a few compares,
// no allocation per run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PDFTextRun;

class RunWidths {
public:
    // No member initializers: a new table leaves its entries unset (see Grow).
    struct Entry {
        double width;
        bool measured;
        // Whether the installed face has every glyph of the run's text; -1 when not asked.
        std::int8_t complete;
    };

    // The kept measure of run; null when it was not measured yet.
    const Entry* Find(const PDFTextRun* run) const
    {
        if (m_keys.empty()) {
            return nullptr;
        }
        const std::size_t i = Probe(run);
        return m_keys[i] == run ? &m_entries[i] : nullptr;
    }

    // The entry of run: its kept measure (*found), or else a new entry named for it, for
    // the caller to fill before it measures any other run through this memo.
    Entry& Take(const PDFTextRun* run, bool* found)
    {
        if (2 * (m_count + 1) > m_keys.size()) {
            Grow();
        }
        const std::size_t i = Probe(run);
        Entry& e = m_entries[i];
        *found = m_keys[i] == run;
        if (!*found) {
            m_keys[i] = run;
            e = Entry{0, false, -1};
            ++m_count;
        }
        return e;
    }

    std::size_t Size() const { return m_count; }

private:
    // The slot holding run, or the empty slot where it would go.
    std::size_t Probe(const PDFTextRun* run) const
    {
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(run));
        std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask;
        while (m_keys[i] != nullptr && m_keys[i] != run) {
            i = (i + 1) & m_mask;
        }
        return i;
    }

    void Grow()
    {
        std::vector<const PDFTextRun*> oldKeys;
        oldKeys.swap(m_keys);
        std::unique_ptr<Entry[]> oldEntries = std::move(m_entries);
        // A page's lines hold some thousands of runs: start near that, then double.
        const std::size_t size = oldKeys.empty() ? 4096 : 2 * oldKeys.size();
        // Only a slot's key tells whether it is taken (a null key: free), so the keys are
        // cleared in one sweep and an entry is written only when its slot is taken: every
        // page makes a table, and setting up each entry of it field by field cost as much
        // as a good part of the look-ups.
        m_keys.assign(size, nullptr);
        m_entries = std::make_unique_for_overwrite<Entry[]>(size);
        m_mask = size - 1;
        int bits = 0;
        while ((std::size_t{1} << bits) < size) {
            ++bits;
        }
        m_shift = 64 - bits;
        for (std::size_t k = 0; k < oldKeys.size(); ++k) {
            if (oldKeys[k] != nullptr) {
                const std::size_t i = Probe(oldKeys[k]);
                m_keys[i] = oldKeys[k];
                m_entries[i] = oldEntries[k];
            }
        }
    }

    std::vector<const PDFTextRun*> m_keys;
    std::unique_ptr<Entry[]> m_entries;
    std::size_t m_count = 0;
    std::size_t m_mask = 0;
    int m_shift = 64;
};
