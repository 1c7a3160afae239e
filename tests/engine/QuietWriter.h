/*
 * Stands in for a real document writer where a test cares about only a few of the calls made to
 * it. It holds no state and checks nothing, so calls may come in any order or without their
 * matching end. The fixed results tell the caller to carry on.
 */
#pragma once

// A writer whose every call succeeds and does nothing: a test derives from it and
// overrides only the calls it watches.

#include "writers/MSWordWriter.h"

#include <cstdint>
#include <span>
#include <string_view>

// Each method is marked override, so a changed signature in MSWordWriter stops the build here
// instead of leaving a method that is never called.
class QuietWriter : public MSWordWriter {
public:
    bool Open(std::u16string_view, int) override { return true; }
    bool Close() override { return true; }
    // A derived test that overrides this must keep the noexcept.
    void Abandon() noexcept override {}
    void SetApplication(std::u16string_view) override {}
    void SetKeywords(std::u16string_view) override {}
    void SetAuthor(std::u16string_view) override {}
    void SetSubject(std::u16string_view) override {}
    void SetTitle(std::u16string_view) override {}
    bool IsWithinLimits() override { return true; }
    void BeginPage(int, int, int, int, int, int) override {}
    void EndPage(bool) override {}
    void BeginPath() override {}
    void EndPath(bool, const char*) override {}
    void MoveTo(int, int) override {}
    void LineTo(int, int) override {}
    void CurveTo(int, int, int, int, int, int) override {}
    void ClosePath() override {}
    void SetCharFormat(const MSWordCharFormat&) override {}
    bool BeginParagraph(const MSWordParagraphFormat&) override { return true; }
    // The view does not own its characters; a test that records the text must copy it.
    void WriteText(std::u16string_view) override {}
    void EndParagraph(bool) override {}
    // The only numeric result, the same for each call.
    int BeginTextBox(const MSWordTextBox&) override { return -1; }
    void EndTextBox() override {}
    // The picture comes by non-const reference and is left unchanged here.
    void AddPicture(MSWordPicture&, const char*) override {}
    void AddRotatedText(int, int, int, int, const MSWordCharFormat&, int, int, std::u16string_view,
                        const char*) override
    {
    }
    void SetLineStyle(int, int, int, int, int, bool, int, int) override {}
    void SetFillStyle(bool, int, int, int, int, int, std::span<const std::uint8_t>) override {}
    void BeginTable(int, int) override {}
    void EndTable() override {}
    void BeginRow() override {}
    void EndRow(int, bool) override {}
    void BeginCell() override {}
    void EndCell(const MSWordTableCell&) override {}
    void SetCellPadding(int, int, int, int) override {}
    void BeginTextArea(int, int, int, int) override {}
    void EndTextArea() override {}
};
