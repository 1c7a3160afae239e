#pragma once
// The virtual printer's PDF profile: document information, security and output options
// for every PDF made through the printer. Kept per user in the settings store under the
// printer's key; both programs read and write it with this class.
//
// Passwords are never stored in the clear nor under a key built into the program: each
// is sealed with the user's own secret key (platform/crypto) and stored as REG_BINARY.
// A value that does not open with this user's key is ignored on loading.

#include <cstdint>
#include <string>
#include <string_view>

namespace registry {
class Key;
}

struct PdfDescriptionSettings {
    std::u16string Author;
    std::u16string Keywords;
    std::u16string Subject;
    std::u16string Title;
};

struct PdfSecuritySettings {
    int Commenting = 1;
    int ContentCopyingOrExtraction = 1;
    int DocumentAssembly = 1;
    int ModifyDoc = 1;
    int Printing = 1;
    int ReqPasswd1 = 0;
    int ReqPasswd2 = 0;
    int FormFieldFillInOrSigning = 1;
    std::string Passwd1; // open password, 8-bit (PDFDocEncoding) text
    std::string Passwd2; // permissions password
    int EncryptLevel = 0; // 0 none, 1 RC4 40-bit, 2 RC4 128-bit, 3 AES 128-bit
};

struct PdfAdvancedSettings {
    int AlternateEmfRendering = 0;
    int DocumentCompression = 1;
    int ImagesCompression = 0;
    int JpegQuality = 80;
    int PageLayout = 1;
    int PageMode = 0;
    int PdfVersion = 0;
};

// The longest password kept (the PDF standard's limit for passwords).
constexpr size_t kMaxProfilePasswordBytes = 127;

class PrintPdfSettings {
public:
    PrintPdfSettings() = default;
    virtual ~PrintPdfSettings() = default;

    // Moves every value between the profile key (or the Restore key) and this object:
    // save false loads, save true stores (creating the key). False, with nothing changed,
    // when the key cannot be opened or created.
    bool Exchange(bool save, bool useRestoreKey = false);
    // backup true: profile key -> Restore key. false (restore): Restore key -> profile
    // key, then the Restore key is deleted. Nothing happens when the source key is missing.
    void BackupOrRestore(bool backup);

    static const char16_t* GetProfilesKey() { return u"Software\\Brenvik\\Brenvik PDF Printer\\PDF Profiles"; }
    static const char16_t* GetRestoreKey() { return u"Software\\Brenvik\\Brenvik PDF Printer\\Restore"; }

    PdfDescriptionSettings m_description;
    PdfSecuritySettings m_security;
    PdfAdvancedSettings m_advanced;
    // Set by a save that could not store a required password safely (nothing else then
    // stands in for it): the caller tells the user (DescribePasswordStoreProblem).
    bool m_passwordsNotStored = false;
};

// Why a password could not be stored, for the user.
std::u16string DescribePasswordStoreProblem();

// Saves (save true) or loads one password under the value name, sealed with the user's
// key (an empty password is sealed too, so it replaces an older one on loading). When no
// safe key is available the stored value is removed and false is returned for a non-empty
// password. Loading leaves the password unchanged when the value is missing, of another
// type, or does not open. A password longer than kMaxProfilePasswordBytes is cut to that
// length.
bool ExchangeProfilePassword(registry::Key& key, bool save, std::u16string_view valueName, std::string& password);
