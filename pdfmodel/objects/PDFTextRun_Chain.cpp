// PDFTextRun: operations over a whole line chain (from this run along the next links):
// its box, baseline, character counts, measured width and the spreading of gaps.

#include "pdfmodel/objects/PDFTextRun.h"

#include "foundation/WritingDirection.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/fonts/TextWidthMemo.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/RunWidths.h"
#include "writers/MSWordRecords.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Runs of 64 characters or more are not measured: the layout only measures short pieces.
constexpr std::size_t kMaxMeasuredChars = 64;
// Small capitals are drawn at about 81 % of the capital height.
constexpr double kSmallCapsScale = 0.81;
// A chain never loops, but a damaged one must not hang a pass.
constexpr int kMaxChainLength = 1000000;

// Page-model counter numbers after the fonts' own (FontStatistics.h), so neither counts
// into the other.
enum TextRunCounter : int {
    kStatMeasuredSubscript = 65,
    kStatMeasuredSuperscript = 66,
    kStatMeasuredSmallCaps = 67,
};

template <typename Run, typename Visit>
void ForEachRun(Run* head, Visit&& visit)
{
    int count = 0;
    for (Run* run = head; run != nullptr && count < kMaxChainLength; run = run->NextRun(), ++count) {
        if (!visit(*run)) {
            return;
        }
    }
}

// The kept entry e of run filled in: its measure when it is new (found false), and the glyph
// question when complete asks it.
void FillKept(const PDFTextRun& run, RunWidths::Entry& e, bool found, PDFDocumentContext* doc, bool* complete)
{
    if (!found) {
        e.measured = run.MeasureText(&e.width, doc, nullptr, complete);
        if (complete != nullptr) {
            e.complete = *complete ? 1 : 0;
        }
        return;
    }
    if (e.complete < 0) {
        e.complete = run.font == nullptr || run.font->InstalledFaceHasGlyphs(run.text, run.IsBold(), run.IsItalic()) ? 1 : 0;
    }
    *complete = e.complete != 0;
}

// MeasureText through the kept widths: the kept measure, or the run measured and kept.
// The glyph question is kept the same way once asked. The look-up of a kept run stays
// inline: the line passes make it millions of times.
inline bool MeasureKept(const PDFTextRun& run, double* width, PDFDocumentContext* doc, RunWidths& kept,
                        bool* complete = nullptr)
{
    bool found = false;
    RunWidths::Entry& e = kept.Take(&run, &found);
    if (!found || complete != nullptr) {
        FillKept(run, e, found, doc, complete);
    }
    *width = e.width;
    return e.measured;
}

// The flags of a run that its measure reads (TextWidthMemo's key).
std::uint8_t MeasuredStyle(const PDFTextRun& run)
{
    return static_cast<std::uint8_t>((run.bold != 0 ? TextWidthMemo::kStyleBold : 0) |
                                     (run.italic != 0 ? TextWidthMemo::kStyleItalic : 0) |
                                     (run.smallCaps != 0 ? TextWidthMemo::kStyleSmallCaps : 0) |
                                     (run.subscript != 0 ? TextWidthMemo::kStyleSubscript : 0) |
                                     (run.superscript != 0 ? TextWidthMemo::kStyleSuperscript : 0) |
                                     (run.unmapped != 0 ? TextWidthMemo::kStyleUnmapped : 0));
}

}  // namespace

void PDFTextRun::GetChainBounds(std::int32_t* left, std::int32_t* top, std::int32_t* right, std::int32_t* bottom,
                                bool useMetricsQuad) const
{
    *left = INT32_MAX;
    *top = INT32_MAX;
    *right = INT32_MIN;
    *bottom = INT32_MIN;
    const bool horizontal = direction == kTextHorizontal;
    auto takeY = [&](const PDFTextRun& run, bool exclude) {
        const Quad* box = &run.quad;
        if (useMetricsQuad && run.hasMetricsQuad != 0) {
            if (exclude && run.unmapped != 0) {
                return;
            }
            box = &run.metricsQuad;
        } else if (run.hasMetricsBox != 0) {
            // The upright box's four corners hold two y values.
            *top = std::min({*top, run.metricsBox.y0, run.metricsBox.y1});
            *bottom = std::max({*bottom, run.metricsBox.y0, run.metricsBox.y1});
            return;
        }
        for (const TwipsPoint& p : *box) {
            *top = std::min(*top, p.y);
            *bottom = std::max(*bottom, p.y);
        }
    };
    // One walk finds the last run, the extent of vertical text along its line and the
    // height of the runs that stand on the line (no scripts, no inserted blanks); the
    // walks for the rare fall-backs follow.
    const PDFTextRun* last = this;
    ForEachRun(this, [&](const PDFTextRun& run) {
        last = &run;
        if (!horizontal) {
            for (const TwipsPoint& p : run.quad) {
                *left = std::min(*left, p.x);
                *right = std::max(*right, p.x);
            }
        }
        if (run.subscript == 0 && run.superscript == 0 && run.synthetic == 0) {
            takeY(run, true);
        }
        return true;
    });
    if (horizontal) {
        *left = originX;
        *right = last->originX + std::abs(last->quad[1].x - last->quad[0].x);
    }
    if (*left == *right) {
        ForEachRun(this, [&](const PDFTextRun& run) {
            if (run.hasMetricsBox != 0) {
                for (const TwipsPoint& p : run.metricsBox.ToQuad()) {
                    *left = std::min(*left, p.x);
                    *right = std::max(*right, p.x);
                }
            }
            return true;
        });
    }
    if (*bottom < *top) {
        ForEachRun(this, [&](const PDFTextRun& run) {
            takeY(run, false);
            return true;
        });
    }
}

void PDFTextRun::GetChainBoundsBoth(TwipsRect* glyph, TwipsRect* metrics) const
{
    *glyph = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    *metrics = *glyph;
    const bool horizontal = direction == kTextHorizontal;
    // The vertical extent of one box as GetChainBounds takes it (see takeY there).
    const auto takeY = [](const Quad& box, TwipsRect* into) {
        for (const TwipsPoint& p : box) {
            into->top = std::min(into->top, p.y);
            into->bottom = std::max(into->bottom, p.y);
        }
    };
    const auto glyphBox = [](const PDFTextRun& run) -> Quad {
        return run.hasMetricsBox != 0 ? run.metricsBox.ToQuad() : run.quad;
    };
    const PDFTextRun* last = this;
    ForEachRun(this, [&](const PDFTextRun& run) {
        last = &run;
        if (!horizontal) {
            for (const TwipsPoint& p : run.quad) {
                glyph->left = std::min(glyph->left, p.x);
                glyph->right = std::max(glyph->right, p.x);
            }
        }
        if (run.subscript == 0 && run.superscript == 0 && run.synthetic == 0) {
            const Quad& g = glyphBox(run);
            takeY(g, glyph);
            if (run.hasMetricsQuad == 0) {
                takeY(g, metrics);
            } else if (run.unmapped == 0) {
                takeY(run.metricsQuad, metrics);
            }
        }
        return true;
    });
    if (horizontal) {
        glyph->left = originX;
        glyph->right = last->originX + std::abs(last->quad[1].x - last->quad[0].x);
    }
    if (glyph->left == glyph->right) {
        ForEachRun(this, [&](const PDFTextRun& run) {
            if (run.hasMetricsBox != 0) {
                for (const TwipsPoint& p : run.metricsBox.ToQuad()) {
                    glyph->left = std::min(glyph->left, p.x);
                    glyph->right = std::max(glyph->right, p.x);
                }
            }
            return true;
        });
    }
    metrics->left = glyph->left;
    metrics->right = glyph->right;
    if (glyph->bottom < glyph->top) {
        ForEachRun(this, [&](const PDFTextRun& run) {
            takeY(glyphBox(run), glyph);
            return true;
        });
    }
    if (metrics->bottom < metrics->top) {
        ForEachRun(this, [&](const PDFTextRun& run) {
            takeY(run.hasMetricsQuad != 0 ? run.metricsQuad : glyphBox(run), metrics);
            return true;
        });
    }
}

void PDFTextRun::GetChainGeometry(std::int32_t* length, std::int32_t* height, TwipsPoint* centre,
                                  bool useMetricsBox) const
{
    const PDFTextRun* last = this;
    ForEachRun(this, [&](const PDFTextRun& run) {
        last = &run;
        return true;
    });
    centre->x = (quad[0].x + last->quad[2].x) / 2;
    if (useMetricsBox && hasMetricsBox != 0 && last->hasMetricsBox != 0) {
        centre->y = (metricsBox.y0 + last->metricsBox.y1) / 2;
        *height = GetDistance(metricsBox.x0, metricsBox.y0, metricsBox.x0, metricsBox.y1);
    } else {
        centre->y = (quad[0].y + last->quad[2].y) / 2;
        *height = GetDistance(quad[0].x, quad[0].y, quad[3].x, quad[3].y);
    }
    *length = GetDistance(quad[0].x, quad[0].y, last->quad[1].x, last->quad[1].y);
}

bool PDFTextRun::GetChainBaseline(std::int32_t* y, std::int32_t* maxSize) const
{
    *y = originY;
    if (direction != kTextHorizontal) {
        return false;
    }
    std::int32_t largest = -1;
    ForEachRun(this, [&](const PDFTextRun& run) {
        if (run.size > largest) {
            largest = run.size;
            *y = run.originY;
        }
        return true;
    });
    if (maxSize != nullptr) {
        *maxSize = largest;
    }
    return true;
}

std::int32_t PDFTextRun::CountChainChars() const
{
    std::int32_t count = 0;
    ForEachRun(this, [&](const PDFTextRun& run) {
        if (!run.IsBlank(false)) {
            count += run.GetLength();
        }
        return true;
    });
    return count;
}

std::int32_t PDFTextRun::CountRtlChars() const
{
    if (prev != nullptr) {
        return 0;
    }
    std::int32_t count = 0;
    ForEachRun(this, [&](const PDFTextRun& run) {
        for (char16_t c : run.text) {
            if (writingdirection::IsRightToLeftChar(c)) {
                count += run.GetLength();
            }
        }
        return true;
    });
    return count;
}

bool PDFTextRun::IsBlankChain(bool includeUnmapped) const
{
    if (prev != nullptr) {
        return false;
    }
    bool blank = true;
    ForEachRun(this, [&](const PDFTextRun& run) {
        blank = run.IsBlank(includeUnmapped);
        return blank;
    });
    return blank;
}

bool PDFTextRun::HasLeader(bool* dashes) const
{
    if (prev != nullptr) {
        return false;
    }
    int dots = 0;
    int hyphens = 0;
    bool found = false;
    ForEachRun(this, [&](const PDFTextRun& run) {
        const bool blankRun = run.IsBlank(false);
        for (char16_t c : run.text) {
            if (c == u'.') {
                ++dots;
                hyphens = 0;
            } else if (c == u'-') {
                ++hyphens;
                dots = 0;
            } else if (!blankRun) {
                dots = hyphens = 0;
            }
            if (dots >= 5 || hyphens >= 5) {
                *dashes = hyphens >= 5;
                found = true;
                return false;
            }
        }
        return true;
    });
    return found;
}

bool PDFTextRun::MeasureText(double* width, PDFDocumentContext* doc, RunWidths* kept, bool* complete) const
{
    if (kept != nullptr) {
        return MeasureKept(*this, width, doc, *kept, complete);
    }
    // A measure for the statistics counts every time, so it is made afresh.
    TextWidthMemo* memo = doc == nullptr && font != nullptr && TextWidthMemo::Keeps(text) ? font->GetWidthMemo() : nullptr;
    if (memo == nullptr) {
        return MeasureFresh(width, doc, complete);
    }
    const std::uint8_t style = MeasuredStyle(*this);
    TextWidthMemo::Entry& e = memo->Slot(text, size, style);
    if (!e.Holds(text, size, style)) {
        // Named only once measured, so that a measure cut short leaves no answer behind.
        double fresh = 0;
        const bool measured = MeasureFresh(&fresh, nullptr, complete);
        e.Take(text, size, style);
        e.width = fresh;
        e.measured = measured ? 1 : 0;
        if (complete != nullptr) {
            e.complete = *complete ? 1 : 0;
        }
    } else if (complete != nullptr) {
        // The walk over the text answers the glyph question where it can; asked apart, it
        // gives the same answer (see MeasureFresh).
        if (e.complete < 0) {
            e.complete = font->InstalledFaceHasGlyphs(text, IsBold(), IsItalic()) ? 1 : 0;
        }
        *complete = e.complete != 0;
    }
    *width = e.width;
    return e.measured != 0;
}

bool PDFTextRun::MeasureFresh(double* width, PDFDocumentContext* doc, bool* complete) const
{
    *width = 0;
    if (complete != nullptr) {
        *complete = true;
    }
    if (font == nullptr) {
        return false;
    }
    // The glyph question asked apart, where the measuring walk cannot answer it.
    const auto askApart = [&] {
        if (complete != nullptr) {
            *complete = font->InstalledFaceHasGlyphs(text, IsBold(), IsItalic());
        }
    };
    if (text.size() >= kMaxMeasuredChars) {
        askApart();
        return false;
    }
    if (text.empty()) {
        return true;
    }
    const bool bold = IsBold();
    const bool italic = IsItalic();
    // Only the capitals flags and the size of the writers' character format matter here;
    // building the whole format (face name, panose, signature) for every run measured is
    // what made measuring slow.
    const bool allCaps = font->IsAllCaps();
    const bool caps = allCaps || smallCaps != 0 || font->IsSmallCaps();
    bool smallCapsChanged = false;
    std::u16string capitals;
    if (caps) {
        capitals = text;
        for (char16_t& c : capitals) {
            if (c >= u'a' && c <= u'z') {
                c = static_cast<char16_t>(c - 32);
                smallCapsChanged = !allCaps;
            }
        }
    }
    // Capitals are measured in place of the text, so the walk over them does not answer
    // for the text itself.
    if (caps) {
        askApart();
    }
    const double em = font->MeasureText(caps ? capitals : text, bold, italic, caps ? nullptr : complete);
    if (em < 0) {
        if (!caps) {
            askApart();
        }
        return false;
    }
    *width = em * (size / 10) * 10.0;
    auto count = [&](int counter) {
        if (doc != nullptr) {
            doc->GetStatistics().Increment(counter);
        }
    };
    // Only a shifted run asks whether it is blank (the question reads every character).
    const bool blank = (subscript != 0 || superscript != 0) && IsBlank(false);
    if (!blank && subscript != 0) {
        *width = *width * font->GetSubscriptScale() / 1000.0;
        count(kStatMeasuredSubscript);
    } else if (!blank && superscript != 0) {
        *width = *width * font->GetSuperscriptScale() / 1000.0;
        count(kStatMeasuredSuperscript);
    } else if (smallCapsChanged) {
        *width *= kSmallCapsScale;
        count(kStatMeasuredSmallCaps);
    }
    return true;
}

std::int32_t PDFTextRun::MeasureChain(std::int32_t* totalGap, std::int32_t* negativeGap, PDFDocumentContext* doc,
                                      std::int32_t* scaledWidth, RunWidths* kept, bool ownGlyphs) const
{
    *totalGap = 0;
    *negativeGap = 0;
    if (text.empty() && next == nullptr) {
        return 0;
    }
    double sum = 0;
    double scaled = 0;
    bool failed = false;
    ForEachRun(this, [&](const PDFTextRun& run) {
        double width = 0;
        bool complete = true;
        bool* glyphs = ownGlyphs ? &complete : nullptr;
        if (!(kept != nullptr ? MeasureKept(run, &width, doc, *kept, glyphs) : run.MeasureText(&width, doc, nullptr, glyphs)) ||
            !complete) {
            failed = true;
            return false;
        }
        sum += width;
        *totalGap += run.extraSpacing;
        if (run.extraSpacing < 0) {
            *negativeGap += run.extraSpacing;
        }
        if (scaledWidth != nullptr) {
            scaled += run.GetHorizontalScale() * width * 0.01;
        }
        return true;
    });
    if (failed) {
        return -1;
    }
    if (scaledWidth != nullptr) {
        *scaledWidth = static_cast<std::int32_t>(scaled + 0.5);
    }
    return static_cast<std::int32_t>(sum + 0.5);
}

bool PDFTextRun::MeasureFirstWord(std::int32_t* width, RunWidths* kept)
{
    *width = 0;
    if (direction != kTextHorizontal) {
        return false;
    }
    PDFTextRun* breakRun = nullptr;
    ForEachRun(this, [&](PDFTextRun& run) {
        if (run.HasBreakChar()) {
            breakRun = &run;
            return false;
        }
        return true;
    });
    PDFTextRun* lastOfWord = nullptr;
    if (breakRun != nullptr && breakRun->IsBlank(false)) {
        lastOfWord = breakRun->PrevRun();
        if (lastOfWord == nullptr) {
            return true;
        }
    } else if (breakRun != nullptr) {
        lastOfWord = breakRun;
    }
    PDFObject* rest = lastOfWord != nullptr ? lastOfWord->UnlinkNext() : nullptr;
    std::int32_t gap = 0;
    std::int32_t negative = 0;
    std::int32_t scaled = 0;
    MeasureChain(&gap, &negative, nullptr, &scaled, kept);
    if (rest != nullptr) {
        lastOfWord->LinkNext(rest);
    }
    *width = scaled + gap;
    return true;
}

std::int32_t PDFTextRun::GetShrinkLimit() const
{
    double width = 0;
    if (!MeasureText(&width, nullptr)) {
        return 0;
    }
    return -static_cast<std::int32_t>(width / 2);
}

std::int32_t PDFTextRun::GetExtraGap() const
{
    std::int32_t room = 0;
    ForEachRun(this, [&](const PDFTextRun& run) {
        if (run.IsBlank(false)) {
            const std::int32_t spare = run.extraSpacing - run.GetShrinkLimit();
            if (spare > 0) {
                room += spare;
            }
        } else if (run.extraSpacing > 0) {
            room += run.extraSpacing;
        }
        return true;
    });
    return room;
}

void PDFTextRun::DistributeGap(std::int32_t* amount)
{
    auto pass = [&](auto&& eligible, int step) {
        bool changed = true;
        while (changed && *amount != 0) {
            changed = false;
            ForEachRun(this, [&](PDFTextRun& run) {
                if (*amount == 0) {
                    return false;
                }
                if (eligible(run)) {
                    run.extraSpacing += step;
                    *amount -= step;
                    changed = true;
                }
                return true;
            });
        }
    };
    if (*amount > 0) {
        pass([](const PDFTextRun& run) { return run.extraSpacing < 0; }, 1);
        pass([](const PDFTextRun& run) { return run.IsBlank(false); }, 1);
    } else if (*amount < 0) {
        pass([](const PDFTextRun& run) { return run.extraSpacing > 0; }, -1);
        pass([](const PDFTextRun& run) { return run.IsBlank(false) && run.extraSpacing > run.GetShrinkLimit(); }, -1);
    }
}
