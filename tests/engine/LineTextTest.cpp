#include "engine/LineText.h"

#include "tests/engine/QuietWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Logs the text calls it gets, each format by the fields the cases vary; every other
// call is not made by LineText and does nothing.
class TextLog : public QuietWriter {
public:
    explicit TextLog(bool joins) : m_joins(joins) {}

    std::u16string log;

    bool JoinsTexts() const override { return m_joins; }
    void SetCharFormat(const MSWordCharFormat& f) override
    {
        const std::string face(f.FaceName());
        log += u"[" + std::u16string(face.begin(), face.end()) + u" " + Number(f.size) + u" " + Number(f.spacing) +
               u" " + Number(f.horizontalScale) + (f.bold ? u" b" : u"") + (f.hyperlink ? u" link" : u"") + u"]";
    }
    void WriteText(std::u16string_view text) override { log += u"{" + std::u16string(text) + u"}"; }
    void WriteLetters(std::u16string_view text) override { log += u"<" + std::u16string(text) + u">"; }

private:
    static std::u16string Number(int value)
    {
        const std::string s = std::to_string(value);
        return {s.begin(), s.end()};
    }
    bool m_joins;
};

MSWordCharFormat Face(std::string_view name, int spacing = 0)
{
    MSWordCharFormat format;
    format.SetFaceName(name);
    format.size = 24;
    format.spacing = spacing;
    return format;
}

// One call of a script: a format and its key (then a text), a text alone, or a flush.
struct Step {
    enum Kind { kFormat, kText, kFlush } kind;
    MSWordCharFormat format;
    LineText::FormatKey key = LineText::kNoKey;
    std::u16string text;
};

Step Format(const MSWordCharFormat& format, LineText::FormatKey key) { return {Step::kFormat, format, key, {}}; }
Step Text(std::u16string text) { return {Step::kText, {}, LineText::kNoKey, std::move(text)}; }
Step Flush() { return {Step::kFlush, {}, LineText::kNoKey, {}}; }

std::u16string Play(const std::vector<Step>& script, bool joins, bool keyed)
{
    TextLog writer(joins);
    {
        LineText text(writer);
        for (const Step& step : script) {
            switch (step.kind) {
            case Step::kFormat: text.SetCharFormat(step.format, keyed ? step.key : LineText::kNoKey); break;
            case Step::kText: text.WriteText(step.text); break;
            case Step::kFlush: text.Flush(); break;
            }
        }
        text.Flush();
    }
    return writer.log;
}

}  // namespace

// Keys only spare the comparison of records known equal: for each script (keys used as
// the page emitter uses them, one record content per key), the writer receives the same
// calls with the keys as with every format compared, joining texts or not; the
// joined writer gets each stretch of one format in one WriteLetters after its format.
TEST(LineText, KeysChangeNoCallTheWriterReceives)
{
    const MSWordCharFormat serif = Face("Serif");
    const MSWordCharFormat serifSpaced = Face("Serif", 40);
    const MSWordCharFormat sans = Face("Sans");
    MSWordCharFormat bold = Face("Serif");
    bold.bold = true;
    MSWordCharFormat narrowed = Face("Serif");
    narrowed.horizontalScale = 80;
    static const char kLink[] = "http://x.y/";
    MSWordCharFormat linked = Face("Serif");
    linked.hyperlink = kLink;

    struct Case {
        const char* name;
        std::vector<Step> script;
        std::u16string joined;  // what a joining writer receives
    };
    const std::vector<Case> cases{
        {"one format, one key", {Format(serif, 3), Text(u"a"), Format(serif, 3), Text(u"b"), Format(serif, 3), Text(u"c")},
         u"[Serif 24 0 100]<abc>"},
        {"letters of a run, its last spaced",
         {Format(serif, 4), Text(u"a"), Text(u"b"), Format(serifSpaced, 3), Text(u"c"), Format(serif, 4), Text(u"d"),
          Format(serifSpaced, 3), Text(u"e")},
         u"[Serif 24 0 100]<ab>[Serif 24 40 100]<c>[Serif 24 0 100]<d>[Serif 24 40 100]<e>"},
        {"a new key for an equal record",
         {Format(serif, 3), Text(u"a"), Format(serif, 6), Text(u"b"), Format(serif, 3), Text(u"c")},
         u"[Serif 24 0 100]<abc>"},
        {"unkeyed records between keyed ones",
         {Format(serif, 3), Text(u"a"), Format(narrowed, LineText::kNoKey), Text(u"b"), Format(serif, 3), Text(u"c"),
          Format(serif, LineText::kNoKey), Text(u"d"), Format(serif, 3), Text(u"e")},
         u"[Serif 24 0 100]<a>[Serif 24 0 80]<b>[Serif 24 0 100]<cde>"},
        {"faces, weights and links",
         {Format(serif, 3), Text(u"a"), Format(sans, 6), Text(u"b"), Format(bold, 9), Text(u"c"), Format(linked, 12),
          Text(u"d"), Format(linked, 12), Text(u"e"), Format(serif, 3), Text(u"f")},
         u"[Serif 24 0 100]<a>[Sans 24 0 100]<b>[Serif 24 0 100 b]<c>[Serif 24 0 100 link]<de>[Serif 24 0 100]<f>"},
        {"a flush between letters of one format",
         {Format(serif, 3), Text(u"a"), Flush(), Format(serif, 3), Text(u"b"), Flush(), Flush()},
         u"[Serif 24 0 100]<a><b>"},
        {"formats without text", {Format(serif, 3), Format(sans, 6), Format(serif, 3), Text(u"x")},
         u"[Serif 24 0 100]<x>"},
        {"no format set", {Text(u"x"), Format(serif, 3), Text(u"y")}, u"<x>[Serif 24 0 100]<y>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool joins : {true, false}) {
            SCOPED_TRACE(joins ? "joining writer" : "writer taking every call");
            EXPECT_EQ(Play(c.script, joins, true), Play(c.script, joins, false));
        }
        EXPECT_EQ(Play(c.script, true, true), c.joined);
    }
}
