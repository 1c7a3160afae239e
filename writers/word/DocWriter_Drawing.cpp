// Drawing objects tied to the text by anchor characters: freeforms, pictures, text
// art and text boxes, with the text-box story.

#include "writers/word/DocWriter.h"

#include "writers/TurnedTextBox.h"

#include "writers/officeart/Saturate.h"

#include <algorithm>

namespace {

constexpr char16_t kAnchorChar = 8;

}  // namespace

std::vector<std::uint8_t> DocWriter::NextAnchorIndex() const
{
    const auto index = static_cast<std::uint32_t>(m_anchors.size());
    return {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(index >> 16), static_cast<std::uint8_t>(index >> 24)};
}

void DocWriter::WriteAnchorChar(const ShapeAnchor& anchor)
{
    // Word anchors floating shapes in the main text only; a shape met inside a text box
    // (a picture in a table cell, say) is placed on the page and anchored in the main
    // text where the box itself stands.
    const int storyIndex = m_story == kTextBoxStory ? kMainStory : m_story;
    DocWriterText& story = m_stories[static_cast<std::size_t>(storyIndex)];
    const std::int32_t cp = story.Count();
    if (!story.AppendText(std::u16string_view(&kAnchorChar, 1), false))
        return;
    SprmList s;
    s.Add(0x6A03, 0);
    s.Add(0x0855, 1);
    s.Add(0x486D, 0x0400);
    s.Add(0x486E, 0x0400);
    s.Add(0x0875, 1);
    story.AddRunFrom(cp, std::move(s));
    m_anchors.push_back({cp, anchor});
}

void DocWriter::EndPath(bool behindText, const char* hyperlink)
{
    ShapeAnchor anchor;
    if (m_drawing.AddFreeform(anchor, FlowsInline(), m_flowY, behindText, hyperlink, NextAnchorIndex()))
        WriteAnchorChar(anchor);
}

void DocWriter::AddPicture(MSWordPicture& picture, const char* hyperlink)
{
    picture.behindText = !picture.aboveText;
    picture.isInline = FlowsInline();
    picture.flowY = m_flowY;
    ShapeAnchor anchor;
    if (m_drawing.AddPicture(anchor, picture, hyperlink, {}))
        WriteAnchorChar(anchor);
}

void DocWriter::AddRotatedText(int left, int top, int right, int bottom, const MSWordCharFormat& format, int rotation,
                               int zOrder, std::u16string_view text, const char* hyperlink)
{
    if (!PassesPageBounds(left, top, right, bottom, rotation / 0x10000))
        return;
    ShapeAnchor anchor;
    if (IsTurnedTextBox(rotation, format, false) && !text.empty()) {
        // The box is turned as the line is (an upright box for a quarter turn, as for
        // text art). Its text joins the text-box story after every other box's, where it
        // cannot fall inside the text of a box still being written.
        if (m_drawing.AddTurnedTextBox(anchor, left, top, right, bottom, rotation, hyperlink, NextAnchorIndex())) {
            WriteAnchorChar(anchor);
            // The link is the shape's; the format's pointer would not outlive this call.
            MSWordCharFormat kept = format;
            kept.hyperlink = nullptr;
            m_turnedTexts.push_back({static_cast<int>(anchor.spid), kept, std::u16string(text)});
        }
        return;
    }
    if (m_drawing.AddRotatedText(anchor, left, top, right, bottom, format, rotation, zOrder, text, hyperlink,
                                 NextAnchorIndex()))
        WriteAnchorChar(anchor);
}

// ---- text boxes ----------------------------------------------------------------------

void DocWriter::BeginTextBoxStory(const MSWordTextBox& box, int shapeId)
{
    m_story = kTextBoxStory;
    DocWriterText& story = Current();
    story.NewParagraph();
    if (box.alignment >= 0 && box.alignment <= 2)
        story.Pending().sprms.Add(0x2461, static_cast<std::uint32_t>(box.alignment));
    m_inTextBox = true;
    m_textBoxWritten = false;
    m_currentBox = {};
    m_currentBox.start = story.Count();
    m_currentBox.lid = shapeId;
}

int DocWriter::BeginTextBox(const MSWordTextBox& box)
{
    const int textLeft = Saturate(std::int64_t{box.innerLeft} + box.insetLeft);
    const int textTop = Saturate(std::int64_t{box.innerTop} + box.insetTop);
    const int textRight = Saturate(std::int64_t{box.innerRight} - box.insetRight);
    const int textBottom = Saturate(std::int64_t{box.innerBottom} - box.insetBottom);
    const auto txid = static_cast<int>((m_textBoxes.size() + 1) * 65536);

    if (m_hasTextArea && !m_inTextBox) {
        // In a flowing area the box is a shape in the flow; its text comes later.
        ShapeAnchor anchor;
        if (!m_drawing.AddTextBox(anchor, box, true, m_flowY, NextAnchorIndex(), txid))
            return -1;
        WriteAnchorChar(anchor);
        m_flowBoxIds.push_back(static_cast<int>(anchor.spid));
        return static_cast<int>(anchor.spid);
    }
    // Word boxes do not nest: a box opened inside another ends the outer one first.
    if (m_inTextBox)
        EndTextBox();
    int shapeId = box.shapeId;
    if (shapeId < 0) {
        ShapeAnchor anchor;
        if (!m_drawing.AddTextBox(anchor, box, false, m_flowY, NextAnchorIndex(), txid))
            return -1;
        BeginTextArea(textLeft, textTop, textRight, textBottom);
        WriteAnchorChar(anchor);
        shapeId = static_cast<int>(anchor.spid);
    } else {
        BeginTextArea(textLeft, textTop, textRight, textBottom);
    }
    BeginTextBoxStory(box, shapeId);
    return shapeId;
}

void DocWriter::WriteTextBoxClosingParagraph()
{
    DocWriterText& story = m_stories[kTextBoxStory];
    story.NewParagraph();
    AddDefaultParagraphSprms(story.Pending().sprms);
    const std::int32_t start = story.Count();
    const char16_t mark = 13;
    (void)story.AppendText(std::u16string_view(&mark, 1), false);
    story.FinishParagraph();
    SprmList s;
    s.Add(0x4A43, 24);
    s.Add(0x4A61, 24);
    story.AddRunFrom(start, std::move(s), true);
}

void DocWriter::EndTextBox()
{
    if (!m_inTextBox)
        return;
    if (!m_textBoxWritten)
        EndParagraph(false);
    EndHyperlink();
    EndTextArea();
    WriteTextBoxClosingParagraph();
    m_currentBox.end = m_stories[kTextBoxStory].Count();
    m_textBoxes.push_back(m_currentBox);
    m_story = kMainStory;
    m_inTextBox = false;
    m_textBoxWritten = false;
}

void DocWriter::WriteLateTextBoxStories()
{
    // A box shape without a story of its own is shown by readers with the first story's
    // text (a turned margin line's region gets a box in the flow, while the line itself
    // is written apart): such a box gets an empty story.
    for (const int id : m_flowBoxIds) {
        if (std::any_of(m_textBoxes.begin(), m_textBoxes.end(), [id](const TextBoxEntry& e) { return e.lid == id; }))
            continue;
        BeginTextArea(0, 0, 0, 0);
        BeginTextBoxStory(MSWordTextBox{}, id);
        EndTextBox();
    }
    m_flowBoxIds.clear();
    for (TurnedText& turned : m_turnedTexts) {
        MSWordTextBox box;
        box.alignment = 0;
        BeginTextArea(0, 0, 0, 0);
        BeginTextBoxStory(box, turned.shapeId);
        if (BeginParagraph(MSWordParagraphFormat{})) {
            SetCharFormat(turned.format);
            WriteText(turned.text);
            EndParagraph(false);
        }
        EndTextBox();
    }
    m_turnedTexts.clear();
}

void DocWriter::WriteClosingTextBoxEntry()
{
    DocWriterText& story = m_stories[kTextBoxStory];
    const int saved = m_story;
    m_story = kTextBoxStory;
    story.NewParagraph();
    m_formatSet = false;
    TextBoxEntry entry;
    entry.start = story.Count();
    WriteTextBoxClosingParagraph();
    entry.end = story.Count();
    entry.iNextReuse = -1;
    entry.lid = 0;
    m_textBoxes.push_back(entry);
    m_story = saved == kTextBoxStory ? kMainStory : saved;
}
