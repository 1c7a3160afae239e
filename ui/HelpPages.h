#pragma once
// The program's help: HTML pages of ours in the "help" folder of the program's data,
// opened with the desktop's browser. Help ids are those of the windows that ask (the
// option pages' and the PDF settings pages' template ids; anything else opens the
// contents page).

#include <string>
#include <string_view>

class QWidget;

inline constexpr std::u16string_view kHelpContents = u"index.html";
inline constexpr std::u16string_view kHelpConversionOptions = u"advanced.html";
inline constexpr std::u16string_view kHelpPdfSettings = u"pdfprops.html";
inline constexpr std::u16string_view kHelpToPdf = u"topdf.html";
inline constexpr std::u16string_view kHelpFileManager = u"rightclick.html";
inline constexpr std::u16string_view kHelpExcelSamples = u"excel-samples.html";
inline constexpr std::u16string_view kHelpEreader = u"ereader.html";

// The full path of a help page where it is found (beside the program in the build tree,
// in the installed data folder otherwise).
std::u16string HelpPagePath(std::u16string_view page);

// The help page of a help id (its low 16 bits): the conversion option pages (Excel 35,
// HTML 37, JPEG 39, Word 41, TIFF 60) open the options page, the PDF settings pages
// (87, 88, 89) the PDF settings page, every other id the contents.
std::u16string HelpPathForId(unsigned data);

// The help id of the window that holds `widget`: the option page or PDF settings page
// it is on (the current page when it is on a sheet's tabs), 0 otherwise.
unsigned HelpIdOfWidget(const QWidget* widget);

// Opens the help page of `data` on the desktop.
void ShowHelp(unsigned data);
