/*
 * Puts document information and password security from a settings profile on a PDF.
 * ApplyOutputProfile first asks GetProfileSecurityProblem whether the security can be honoured,
 * then sets the texts, then prepares the encryption that takes effect at the next save.
 * ApplyOutputProfileToFile wraps this in a library session with open, save and close. Refusals and
 * library errors both reach its caller as exceptions.
 */
#include "creator/PdfOutputProfile.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/ProductVersion.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PdflError.h"

#include <stdexcept>

namespace {

// Opening, changing security and access for accessibility are granted whatever the profile says.
// Printing grants both the plain and the high-quality right.
uint32_t PermissionBits(const PdfSecuritySettings& security)
{
    uint32_t perms = pdfl::pdPermOpen | pdfl::pdPermSecure | pdfl::pdPermAccessible;
    if (security.Printing) perms |= pdfl::pdPermPrint | pdfl::pdPermHighPrint;
    if (security.ModifyDoc) perms |= pdfl::pdPermEdit;
    if (security.ContentCopyingOrExtraction) perms |= pdfl::pdPermCopy;
    if (security.Commenting) perms |= pdfl::pdPermEditNotes;
    if (security.FormFieldFillInOrSigning) perms |= pdfl::pdPermFillAndSign;
    if (security.DocumentAssembly) perms |= pdfl::pdPermDocAssembly;
    return perms;
}

void SetInfoText(const pdfl::PDDoc& doc, std::string_view key, std::u16string_view text)
{
    // An empty text leaves the entry the document already has, rather than clearing it.
    if (!text.empty()) {
        pdfl::PDDocSetInfo(doc, key, pdfl::PDTextStringFromUTF16(text));
    }
}

} // namespace

std::string GetPdfProducer()
{
    return "Brenvik PDF Printer " + std::string(kProductVersion);
}

// The returned text becomes the exception message in ApplyOutputProfile, so it is worded for the
// user. Level 0 is acceptable only when neither password is asked for.
std::optional<std::string> GetProfileSecurityProblem(const PdfSecuritySettings& security)
{
    const bool asksOpen = security.ReqPasswd1 != 0;
    const bool asksPermissions = security.ReqPasswd2 != 0;
    if ((asksOpen || asksPermissions) && security.EncryptLevel == 0) {
        return "the PDF settings ask for a password but choose no encryption level";
    }
    if (security.EncryptLevel == 0) {
        return std::nullopt;
    }
    if (asksOpen && security.Passwd1.empty()) {
        return "the PDF settings ask for a password to open the document, but no password is stored; "
               "enter it again in the PDF settings";
    }
    if (asksPermissions && security.Passwd2.empty()) {
        return "the PDF settings ask for a permissions password, but no password is stored; "
               "enter it again in the PDF settings";
    }
    return std::nullopt;
}

void ApplyOutputProfile(const pdfl::PDDoc& doc, const PrintPdfSettings& profile, std::u16string_view creator)
{
    const PdfSecuritySettings& security = profile.m_security;
    // Checked before the first change, so a refused profile leaves the document untouched.
    if (const auto problem = GetProfileSecurityProblem(security)) {
        throw std::runtime_error(*problem);
    }
    const PdfDescriptionSettings& info = profile.m_description;
    SetInfoText(doc, "Title", info.Title);
    SetInfoText(doc, "Author", info.Author);
    SetInfoText(doc, "Subject", info.Subject);
    SetInfoText(doc, "Keywords", info.Keywords);
    SetInfoText(doc, "Creator", creator);
    pdfl::PDDocSetInfo(doc, "Producer", GetPdfProducer());
    if (security.EncryptLevel == 0) {
        return;
    }
    // The handler has to be chosen before PDDocNewSecurityData, which creates the data belonging
    // to the document's new handler.
    pdfl::PDDocSetNewCryptHandler(doc, pdfl::ASAtomFromString("Standard"));
    auto data = pdfl::PDDocNewSecurityData(doc);
    if (!data) {
        throw std::runtime_error("the PDF library offers no security for the document");
    }
    // The first password opens the document (user password), the second guards the permissions
    // (owner password). With neither asked for, a non-zero level still encrypts and sets the
    // permissions.
    if (security.ReqPasswd1) {
        data->newUserPW = data->hasUserPW = true;
        data->userPW = security.Passwd1;
    }
    if (security.ReqPasswd2) {
        data->newOwnerPW = data->hasOwnerPW = true;
        data->ownerPW = security.Passwd2;
    }
    data->perms = PermissionBits(security);
    data->encryptMetadata = true;
    // keyLength counts bytes: 16 is 128 bits, 5 is 40 bits. Version and revision are the V and R
    // entries of the PDF encryption dictionary and must fit the method: AES needs version 4, RC4
    // with the longer key version 2.
    if (security.EncryptLevel == 2) {  // 128-bit RC4
        data->keyLength = 16;
        data->revision = 3;
        data->version = 2;
        data->encryptMethod = pdfl::kStdEncryptMethodRC4;
    } else if (security.EncryptLevel == 3) {  // 128-bit AES
        data->keyLength = 16;
        data->revision = 4;
        data->version = 4;
        data->encryptMethod = pdfl::kStdEncryptMethodAESV2;
    } else {  // 1 and every other level: 40-bit RC4
        data->keyLength = 5;
        data->revision = 2;
        data->version = 1;
        data->encryptMethod = pdfl::kStdEncryptMethodRC4;
    }
    // Hands the filled structure back to the document; changes made to data after this call would
    // need another one.
    pdfl::PDDocSetNewSecurityData(doc, *data);
}

void ApplyOutputProfileToFile(const std::string& source, const std::string& target, const PrintPdfSettings& profile)
{
    // The Office road runs on the print worker, which keeps no session of its own.
    PdfLibrarySession session;
    // Declared outside the try block so that the handlers can close it, and after the session so
    // that it is destroyed first.
    pdfl::PDDoc doc;
    try {
        doc = pdfl::PDDocOpenEx(source);
        // No creator is passed, so the Creator entry of the source stays.
        ApplyOutputProfile(doc, profile);
        pdfl::PDDocSaveParams params;
        params.newPath = target;
        pdfl::PDDocSaveWithParams(doc, params);
        pdfl::PDDocClose(doc);
    } catch (const pdfl::PdflError& error) {
        // Library errors are turned into runtime_error with a prefix. The handler below passes
        // others on unchanged, among them the refusal text of the profile.
        pdfl::PDDocClose(doc);
        throw std::runtime_error(std::string("the PDF settings could not be applied: ") + error.what());
    } catch (...) {
        pdfl::PDDocClose(doc);
        throw;
    }
}
