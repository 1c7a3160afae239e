/*
 * Finds the help page that fits the place the user is in and opens it on the desktop.
 * HelpIdOfWidget turns a widget into a help id, HelpPathForId turns the id into a file path, and
 * ShowHelp passes that path to OpenOnDesktop. An id of 0 means no known page was found and leads
 * to the contents page, so a help request has a target in every case.
 */
#include "ui/HelpPages.h"

#include "foundation/TextConversions.h"
#include "platform/os/SpecialFolders.h"
#include "ui/CPagePdfAdvanced.h"
#include "ui/CPagePdfDescription.h"
#include "ui/CPagePdfSecurityNew.h"
#include "ui/CStandAloneCapablePropertyPage.h"
#include "ui/DesktopOpener.h"

#include <QScrollArea>
#include <QTabWidget>

namespace {

// The template ids of the PDF settings pages, which share one help page.
constexpr unsigned kPdfDescriptionId = 87;
constexpr unsigned kPdfSecurityId = 88;
constexpr unsigned kPdfAdvancedId = 89;

unsigned HelpIdOfPage(const QWidget* widget)
{
    // The casts give null for a null widget, so an absent page ends in 0 like an unknown one.
    if (const auto* page = dynamic_cast<const CStandAloneCapablePropertyPage*>(widget))
        return static_cast<unsigned>(page->GetTemplateId());
    if (dynamic_cast<const CPagePdfDescription*>(widget))
        return kPdfDescriptionId;
    if (dynamic_cast<const CPagePdfSecurityNew*>(widget))
        return kPdfSecurityId;
    if (dynamic_cast<const CPagePdfAdvanced*>(widget))
        return kPdfAdvancedId;
    return 0;
}

} // namespace

std::u16string HelpPagePath(std::u16string_view page)
{
    return Utf8ToUtf16(os::FindDataFile("help/" + Utf16ToUtf8(std::u16string(page))));
}

std::u16string HelpPathForId(unsigned data)
{
    // Only the low 16 bits count: 0x20029 is reduced to 0x29, which is 41, and opens the options
    // page.
    switch (data & 0xFFFF) {
    case 35: // Excel options
    case 37: // HTML options
    case 39: // JPEG options
    case 41: // Word options
    case 60: // TIFF options
        return HelpPagePath(kHelpConversionOptions);
    case kPdfDescriptionId:
    case kPdfSecurityId:
    case kPdfAdvancedId:
        return HelpPagePath(kHelpPdfSettings);
    default: return HelpPagePath(kHelpContents);
    }
}

unsigned HelpIdOfWidget(const QWidget* widget)
{
    // Walks outwards from the widget, so the innermost page wins when pages are nested.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (const unsigned id = HelpIdOfPage(at))
            return id;
        // Focus on a sheet's tab bar: the page shown (which may sit in a scroll area).
        if (const auto* tabs = dynamic_cast<const QTabWidget*>(at)) {
            // Null when the tab widget is empty; the id is then 0 and the walk goes on to the
            // parents.
            const QWidget* shown = tabs->currentWidget();
            if (const auto* scroll = dynamic_cast<const QScrollArea*>(shown))
                shown = scroll->widget();
            if (const unsigned id = HelpIdOfPage(shown))
                return id;
        }
    }
    return 0;
}

void ShowHelp(unsigned data)
{
    OpenOnDesktop(HelpPathForId(data));
}
