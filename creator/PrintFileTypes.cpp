/*
 * Sorts documents by file extension. The five tests share HasExtension and differ only in their
 * lists, which do not overlap, so the order in which a caller asks does not matter.
 */
#include "creator/PrintFileTypes.h"

#include "foundation/PathBuffer.h"

#include <initializer_list>
#include <string>

namespace {

// Only the extension of the path is folded to lower case, so the lists must be lower case and
// include the dot. "Report.DOCX" is compared as ".docx".
bool HasExtension(std::u16string_view path, std::initializer_list<std::u16string_view> extensions)
{
    std::u16string extension = PathBuffer(path).FindExtension();
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    for (std::u16string_view candidate : extensions)
        if (extension == candidate)
            return true;
    return false;
}

} // namespace

bool IsWordFileType(std::u16string_view path)
{
    return HasExtension(path, {u".docx", u".docm", u".dotx", u".dotm", u".doc", u".dot", u".htm", u".html", u".rtf",
                               u".txt", u".mht", u".mhtml", u".xml", u".wri", u".wpd", u".wps"});
}

bool IsExcelFileType(std::u16string_view path)
{
    return HasExtension(path, {u".xlsx", u".xlsm", u".xlsb", u".xlam", u".xltx", u".xltm", u".xls", u".xlt", u".xla"});
}

bool IsImageFileType(std::u16string_view path)
{
    return HasExtension(path, {u".tiff", u".tif", u".gif", u".png", u".jpeg", u".jpg", u".jpe", u".jfif", u".bmp"});
}

// Extensions are compared whole, so ".pptx" does not match ".ppt".
bool IsPrintToFileType(std::u16string_view path)
{
    return HasExtension(path, {u".ppt", u".pub"});
}

bool IsOpenDocumentFileType(std::u16string_view path)
{
    return HasExtension(path, {u".odt", u".ods", u".odp"});
}
