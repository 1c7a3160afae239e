/*
 * Reads and writes the job file of a print job and makes a PDF file name from a job title. Apart
 * from its path the object keeps no file content: Get, Set and GetByMainApp load the INI file anew
 * on each call. Callers should ask IsReadable first, since the getters turn a failed load into an
 * empty or zero value.
 */
#include "creator/PrintJobFile.h"

#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only text is folded, so prefix must be given in lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (a != b)
            return false;
    }
    return true;
}

// What follows the last backslash, slash or colon.
std::u16string_view FileNamePart(std::u16string_view title)
{
    // A title that ends in a separator gives an empty name.
    size_t cut = title.find_last_of(u"\\/:");
    return cut == std::u16string_view::npos ? title : title.substr(cut + 1);
}

} // namespace

bool PrintJobFile::IsReadable() const
{
    // The back end makes the file before it starts a client mode: a missing one is an
    // error. The file steers a file move, so only a file of this user that nobody else
    // can change is taken.
    struct stat info {};
    const std::string path = Utf16ToUtf8(m_path);
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    // Loaded only as a test, which also applies the size limit of IniFile.
    return IniFile::Load(path).has_value();
}

int PrintJobFile::GetByMainApp() const
{
    std::optional<IniFile> file = IniFile::Load(Utf16ToUtf8(m_path));
    return file ? file->GetInt(u"Preprocess", u"ByMainApp") : 0;
}

bool PrintJobFile::SetPreprocessFile(std::u16string_view path)
{
    // The quotes keep a path with spaces in one piece; IniFile::GetString takes the pair off
    // again.
    std::u16string value(path);
    if (value.find(u' ') != std::u16string::npos)
        value = u"\"" + value + u"\"";
    return Set(u"Preprocess", u"File0", value);
}

std::u16string PrintJobFile::Get(std::u16string_view section, std::u16string_view key) const
{
    std::optional<IniFile> file = IniFile::Load(Utf16ToUtf8(m_path));
    return file ? file->GetString(section, key) : std::u16string();
}

bool PrintJobFile::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    // Loading just before the change keeps entries that another process wrote since the last call.
    std::optional<IniFile> file = IniFile::Load(Utf16ToUtf8(m_path));
    return file && file->SetString(section, key, value);
}

std::u16string MakePdfNameFromTitle(std::u16string_view title)
{
    static constexpr std::u16string_view kWordPrefix = u"Microsoft Word - ";
    std::u16string name;
    // A title with a space is never taken for a web address.
    bool web = title.find(u' ') == std::u16string_view::npos
        && (StartsWithNoCase(title, u"http://") || StartsWithNoCase(title, u"www."));
    if (web) {
        std::u16string_view rest = title;
        if (!rest.empty() && rest.back() == u'/')
            rest.remove_suffix(1);
        if (StartsWithNoCase(rest, u"http://"))
            rest.remove_prefix(7);
        // With ".pdf" already added, RenameExtension does not mistake the last dotted part of the
        // address for an extension.
        name = std::u16string(rest) + u".pdf";
    } else if (title.substr(0, kWordPrefix.size()) == kWordPrefix && FileNamePart(title) == title) {
        // Reached only when the title holds no separator. "Microsoft Word - C:\docs\a.doc" goes to
        // the last branch instead and gives "a.doc".
        name = title.substr(kWordPrefix.size());
        // Word shows "(" and ")" of a file name as underscores in its job names.
        for (size_t open = name.find(u'_'); open != std::u16string::npos; open = name.find(u'_', open + 1)) {
            // Underscores are taken in pairs from the left and an unpaired last one stays:
            // "Plan_2_v_1" becomes "Plan(2)v_1".
            size_t close = name.find(u'_', open + 1);
            if (close == std::u16string::npos)
                break;
            name[open] = u'(';
            name[close] = u')';
            // The search resumes behind the closing bracket, so no underscore is used twice.
            open = close;
        }
    } else {
        name = FileNamePart(title);
    }
    PathBuffer file(name);
    // The extension is replaced, not added: "Report.docx" becomes "Report.pdf".
    file.SanitizeFileName().RenameExtension(u".pdf");
    return file.ToWString();
}
