/*
 * Carries the PDF profile between a settings object and the per-user registry, in either direction
 * through one routine, so loading and saving share the same list of value names. Plain strings and
 * numbers go through a registry helper, while the two passwords take a separate path that seals
 * them before storing. Backup and restore are built from two such passes, using the object itself
 * as the buffer between the two keys.
 */
#include "creator/PrintPdfSettings.h"

#include "foundation/CRegistryHelper.h"
#include "platform/crypto/SecretBox.h"
#include "platform/os/Unicode.h"
#include "platform/registry/Registry.h"

#include <optional>

namespace {

void ExchangeInts(CRegistryHelper& reg, std::initializer_list<std::pair<const char16_t*, int*>> values)
{
    // Each result is dropped, so one value that cannot be exchanged does not keep the rest from
    // being tried.
    for (const auto& [name, value] : values)
        (void)reg.ExchangeInt(name, *value);
}

} // namespace

bool ExchangeProfilePassword(registry::Key& key, bool save, std::u16string_view valueName, std::string& password)
{
    // Sealing and opening must get the same context, so a renamed value also changes what its
    // stored password is opened with.
    const std::string context = os::EncodeUtf8(valueName);
    if (save) {
        // The cut is made in the caller's string as well: a 130-byte password is 127 bytes long
        // after the save.
        if (password.size() > kMaxProfilePasswordBytes)
            password.resize(kMaxProfilePasswordBytes);
        if (std::optional<std::vector<uint8_t>> sealed = crypto::SealSecret(password, context))
            return key.SetValue(valueName, registry::REG_BINARY, *sealed) || password.empty();
        // No safe key: an older sealed password must not stand in for the new one.
        (void)key.DeleteValue(valueName);
        return password.empty();
    }
    std::optional<registry::Value> value = key.QueryValue(valueName);
    if (!value || value->type != registry::REG_BINARY)
        return true;
    // An opened password over the limit is dropped rather than cut, and the caller's text stays as
    // it was.
    if (std::optional<std::string> opened = crypto::OpenSecret(value->data, context);
        opened && opened->size() <= kMaxProfilePasswordBytes)
        password = std::move(*opened);
    return true;
}

std::u16string DescribePasswordStoreProblem()
{
    return u"The password could not be stored: the key file that protects it (" +
           os::DecodeUtf8(crypto::GetUserKeyPath()) +
           u") is not a private file of yours or cannot be made. PDF files that ask for this password "
           u"will not be made until it is entered again where it can be stored safely.";
}

bool PrintPdfSettings::Exchange(bool save, bool useRestoreKey)
{
    const char16_t* keyPath = useRestoreKey ? GetRestoreKey() : GetProfilesKey();
    CRegistryHelper reg(keyPath, HKEY_CURRENT_USER, save);
    if (!reg.IsOpen())
        return false;
    // Passwords need a key handle of their own for raw binary values. Only a save creates the key;
    // a load of a missing one ends here, before a member has been touched.
    std::optional<registry::Key> key = save ? registry::Key::Create(registry::RootKey::CurrentUser, keyPath)
                                            : registry::Key::Open(registry::RootKey::CurrentUser, keyPath);
    if (!key)
        return false;

    (void)reg.ExchangeString(u"[0] Title", m_description.Title);
    (void)reg.ExchangeString(u"[0] Author", m_description.Author);
    (void)reg.ExchangeString(u"[0] Subject", m_description.Subject);
    (void)reg.ExchangeString(u"[0] Keywords", m_description.Keywords);

    PdfSecuritySettings& s = m_security;
    ExchangeInts(reg, {{u"Commenting", &s.Commenting},
                       {u"ContentCopyingOrExtraction", &s.ContentCopyingOrExtraction},
                       {u"DocumentAssembly", &s.DocumentAssembly},
                       {u"ModifyDoc", &s.ModifyDoc},
                       {u"Printing", &s.Printing},
                       {u"ReqPasswd1", &s.ReqPasswd1},
                       {u"ReqPasswd2", &s.ReqPasswd2},
                       {u"FormFieldFillInOrSigning", &s.FormFieldFillInOrSigning},
                       {u"EncryptLevel", &s.EncryptLevel}});
    const bool openStored = ExchangeProfilePassword(*key, save, u"Passwd1", s.Passwd1);
    const bool permissionsStored = ExchangeProfilePassword(*key, save, u"Passwd2", s.Passwd2);
    // Only a required password counts. With ReqPasswd1 = 1 and a password that cannot be sealed,
    // openStored is false and the flag is set; with ReqPasswd1 = 0 the same failure leaves it
    // clear. A load resets it to false.
    m_passwordsNotStored = save && ((s.ReqPasswd1 && !openStored) || (s.ReqPasswd2 && !permissionsStored));

    PdfAdvancedSettings& a = m_advanced;
    ExchangeInts(reg, {{u"[0] Document Compression", &a.DocumentCompression},
                       {u"[0] Images Compression", &a.ImagesCompression},
                       {u"[0] JPEG Quality", &a.JpegQuality},
                       {u"[0] PDF Version", &a.PdfVersion},
                       {u"[0] Page Layout", &a.PageLayout},
                       {u"[0] Page Mode", &a.PageMode},
                       {u"[0] Alternate EMF Rendering", &a.AlternateEmfRendering}});
    return true;
}

void PrintPdfSettings::BackupOrRestore(bool backup)
{
    // Both directions overwrite this object's members with the source key's values. A finished
    // restore removes its source, so a further restore fails at the load and leaves the profile
    // alone.
    if (backup) {
        if (Exchange(false, false))
            (void)Exchange(true, true);
        return;
    }
    if (Exchange(false, true)) {
        (void)Exchange(true, false);
        (void)registry::DeleteKey(registry::RootKey::CurrentUser, GetRestoreKey());
    }
}
