#pragma once

// The writing side of documents: new documents and pages, pages of another document
// inserted with their bookmarks and article threads, pages deleted, Info entries, the
// Standard security handler and saving.
//
// Saving always writes a temporary file in the target's folder and renames it over the
// target only when the whole file was written and flushed, so a failed save (a full
// disk, a folder that cannot be written, a raise in the middle) never leaves a broken
// file under the target name, and the target may be a file the document's pages were
// read from. Objects copied from another document keep that document open until the
// copy is saved or closed.

#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDPage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace pdfl {

// A new document without pages (raises kErrNotInitialized without a session).
PDDoc PDDocCreate();

// Page positions of PDDocCreatePage and PDDocInsertPages.
inline constexpr int32_t PDBeforeFirstPage = -1;
inline constexpr int32_t PDLastPage = -2;

// A new empty page after page afterPage (0-based; PDBeforeFirstPage puts it first,
// PDLastPage or an index at or beyond the count puts it last) with the given media box.
PDPage PDDocCreatePage(const PDDoc& doc, int32_t afterPage, const ASFixedRect& mediaBox);
// /Rotate: 0, 90, 180 or 270 (others raise kErrRange).
void PDPageSetRotate(const PDPage& page, int32_t angle);
void PDPageSetMediaBox(const PDPage& page, const ASFixedRect& box);
void PDPageSetCropBox(const PDPage& page, const ASFixedRect& box);

// Insert flags.
inline constexpr uint32_t PDInsertBookmarks = 0x0001;  // bookmarks that lead to the pages
inline constexpr uint32_t PDInsertThreads = 0x0002;    // article threads through them

// Inserts numPages pages of doc2 from startPage (0-based) after page mergeAfterThisPage
// of doc (positions as PDDocCreatePage). Whole pages are copied (annotations included).
// With PDInsertBookmarks the bookmarks of doc2 whose destination is one of the inserted
// pages are added at the end of doc's outline (their ancestors kept as headings); with
// PDInsertThreads every article thread of doc2 that runs through them is added with the
// beads on those pages. kErrRange when the pages are not all in doc2.
void PDDocInsertPages(const PDDoc& doc, int32_t mergeAfterThisPage, const PDDoc& doc2, int32_t startPage,
                      int32_t numPages, uint32_t insertFlags);
// Deletes pages firstPage..lastPage (0-based, inclusive); kErrRange outside the count.
void PDDocDeletePages(const PDDoc& doc, int32_t firstPage, int32_t lastPage);

// Sets the Info entry key ("Title", "Producer", ...) to a string of exactly these bytes
// (a text string: PDFDocEncoding or UTF-16BE after FE FF); an empty value removes it.
void PDDocSetInfo(const PDDoc& doc, std::string_view key, std::string_view value);
// A PDF text string: UTF-16BE after the byte-order mark FE FF.
std::string PDTextStringFromUTF16(std::u16string_view text);

// Standard security. Permission bits as stored in /P.
inline constexpr uint32_t pdPermOpen = 0x01;        // the document may be opened (library's own)
inline constexpr uint32_t pdPermSecure = 0x02;      // security may be changed (library's own)
inline constexpr uint32_t pdPermPrint = 0x04;
inline constexpr uint32_t pdPermEdit = 0x08;
inline constexpr uint32_t pdPermCopy = 0x10;
inline constexpr uint32_t pdPermEditNotes = 0x20;
inline constexpr uint32_t pdPermFillAndSign = 0x100;
inline constexpr uint32_t pdPermAccessible = 0x200;
inline constexpr uint32_t pdPermDocAssembly = 0x400;
inline constexpr uint32_t pdPermHighPrint = 0x800;

// Encryption methods of StdSecurityData.
inline constexpr int32_t kStdEncryptMethodRC4 = 2;
inline constexpr int32_t kStdEncryptMethodAESV2 = 6;

// The Standard handler's settings. Passwords are 8-bit strings of at most 255 bytes
// (longer ones raise kErrBadParameter); they live only in this record and the
// document until it is saved or closed, and are wiped then.
struct StdSecurityData {
    int32_t size = sizeof(StdSecurityData);
    bool newUserPW = false;
    bool hasUserPW = false;
    std::string userPW;
    bool newOwnerPW = false;
    bool hasOwnerPW = false;
    std::string ownerPW;
    uint32_t perms = 0;
    int32_t keyLength = 5;    // bytes: 5 (40-bit) or 16 (128-bit)
    int32_t revision = 2;     // 2, 3 or 4
    bool encryptMetadata = true;
    int32_t encryptMethod = kStdEncryptMethodRC4;
    int32_t version = 1;      // /V: 1 (40-bit RC4), 2 (longer RC4) or 4 (crypt filters)
    bool encryptAttachmentsOnly = false;

    StdSecurityData() = default;
    StdSecurityData(const StdSecurityData&) = default;
    StdSecurityData& operator=(const StdSecurityData&) = default;
    ~StdSecurityData();  // wipes the passwords
};

// Selects the security handler used at the next save: "Standard", or ASAtomNull for none
// (others raise kErrUnsupported). Selecting drops security data set before.
void PDDocSetNewCryptHandler(const PDDoc& doc, ASAtom handler);
// New security data for the selected handler: every permission granted, no passwords,
// revision 2 with 40-bit RC4. Null when no handler is selected.
std::unique_ptr<StdSecurityData> PDDocNewSecurityData(const PDDoc& doc);
// Security data for the next save (kErrBadParameter for an unusable combination).
void PDDocSetNewSecurityData(const PDDoc& doc, const StdSecurityData& data);

// Save flags.
inline constexpr uint32_t PDSaveFull = 0x01;
inline constexpr uint32_t PDSaveCollectGarbage = 0x20;

struct PDDocSaveParams {
    int32_t size = sizeof(PDDocSaveParams);
    uint32_t saveFlags = PDSaveFull | PDSaveCollectGarbage;
    std::filesystem::path newPath;
};

// Writes the document to params.newPath (every save is a full save of the objects
// reachable from the catalogue). Raises kErrFileWrite when the folder cannot be written
// or the data cannot be stored; the target is then untouched.
void PDDocSaveWithParams(const PDDoc& doc, const PDDocSaveParams& params);

}  // namespace pdfl
