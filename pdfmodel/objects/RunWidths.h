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
#include <vector>

class PDFTextRun;

class RunWidths {
public:
    struct Entry {
        const PDFTextRun* run = nullptr;
        double width = 0;
        bool measured = false;
        // Whether the installed face has every glyph of the run's text; -1 when not asked.
        std::int8_t complete = -1;
    };

    // The kept measure of run; null when it was not measured yet.
    const Entry* Find(const PDFTextRun* run) const
    {
        if (m_slots.empty()) {
            return nullptr;
        }
        const Entry& e = m_slots[Probe(run)];
        return e.run == run ? &e : nullptr;
    }

    // The entry of run: its kept measure (*found), or else a new entry named for it, for
    // the caller to fill before it measures any other run through this memo.
    Entry& Take(const PDFTextRun* run, bool* found)
    {
        if (2 * (m_count + 1) > m_slots.size()) {
            Grow();
        }
        Entry& e = m_slots[Probe(run)];
        *found = e.run == run;
        if (!*found) {
            e = {run, 0, false, -1};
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
        while (m_slots[i].run != nullptr && m_slots[i].run != run) {
            i = (i + 1) & m_mask;
        }
        return i;
    }

    void Grow()
    {
        std::vector<Entry> old;
        old.swap(m_slots);
        // A page's lines hold some thousands of runs: start near that, then double.
        const std::size_t size = old.empty() ? 4096 : 2 * old.size();
        m_slots.assign(size, Entry{});
        m_mask = size - 1;
        int bits = 0;
        while ((std::size_t{1} << bits) < size) {
            ++bits;
        }
        m_shift = 64 - bits;
        for (const Entry& e : old) {
            if (e.run != nullptr) {
                m_slots[Probe(e.run)] = e;
            }
        }
    }

    std::vector<Entry> m_slots;
    std::size_t m_count = 0;
    std::size_t m_mask = 0;
    int m_shift = 64;
};
