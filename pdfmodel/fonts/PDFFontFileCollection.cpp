/*
 * Gives a document's fonts their loaded font programs, reading each embedded stream or installed
 * file once and handing the same program to later requests. An embedded request is matched by
 * object id, then by content, then against a table shared by the whole process, and is loaded only
 * when all three miss. A program found in that table is read-only here, so ShareWith swaps it for
 * a private copy before new codes can change it. Installed fonts take a shorter path through a
 * process-wide cache.
 */
#include "pdfmodel/fonts/PDFFontFileCollection.h"

#include "pdfmodel/fonts/FontStatistics.h"
#include "pdfmodel/fonts/InstalledFontFileCache.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <optional>

pdfl::CosShareTable<PDFFontFile, PDFFontFileCollection::SharedKey>& PDFFontFileCollection::SharedPrograms() {
    static pdfl::CosShareTable<PDFFontFile, SharedKey> programs;
    return programs;
}

std::size_t PDFFontFileCollection::GetSharedCount() { return SharedPrograms().GetCount(); }

std::unique_ptr<PDFFontFile> PDFFontFileCollection::Load(const pdfl::CosObj& stream, const LoadRequest& request,
                                                         std::vector<pdfl::CosObj> namedCopies) const {
    auto program = std::make_unique<PDFFontFile>();
    // The recogniser and the named copies must be set before LoadFromStream, which uses both while
    // it reads the glyphs.
    program->SetRecognitionPathProvider(m_recognizer);
    program->SetNamedCopies(std::move(namedCopies));
    if (!program->LoadFromStream(stream, request.knownFontIndex, request.recognitionAllowed, request.encodingKind,
                                 request.codes))
        return nullptr;
    return program;
}

// The result can differ from the pointer returned earlier for the same stream, because a shared
// program may be replaced by a private one here.
const PDFFontFile* PDFFontFileCollection::ShareWith(Program& program, CodesWithUnicode codes) {
    if (!program.own) {
        if (program.shared->ReadEveryGlyph()) return program.shared.get();
        // Read as this reading would have read it alone, then changed as it would be.
        auto own = Load(program.stream, program.request, {});
        // If the stream can't be read again, the shared program stays in use and the new codes are
        // dropped.
        if (!own) return program.shared.get();
        // The ids were kept beside the shared program, so they move to the copy or later look-ups
        // by id would miss it.
        for (const int32_t id : program.sameContentIds) own->AddObjectId(id);
        program.own = std::move(own);
        program.shared.reset();
    }
    program.own->ShareWith(std::move(codes));
    return program.own.get();
}

const PDFFontFile* PDFFontFileCollection::GetEmbeddedFontFile(const pdfl::CosObj& stream, int knownFontIndex,
                                                              bool recognitionAllowed, int encodingKind,
                                                              CodesWithUnicode codes,
                                                              std::vector<pdfl::CosObj> namedCopies) {
    int32_t id = -1;
    try {
        id = pdfl::CosObjIsIndirect(stream) ? pdfl::CosObjGetID(stream) : -1;
    } catch (const pdfl::PdflError&) {
    }
    // Suppose object 12 is loaded and object 40 holds the same bytes: 40 first matches by content,
    // its id is recorded, and its next request ends here without comparing content. The first
    // request's font index, recognition flag and encoding kind stay in force for both.
    if (id != -1)
        for (Program& program : m_programs)
            if (program.Get()->HasObjectId(id) ||
                std::find(program.sameContentIds.begin(), program.sameContentIds.end(), id) !=
                    program.sameContentIds.end())
                return ShareWith(program, std::move(codes));
    for (Program& program : m_programs) {
        if (program.Get()->SameContent(stream)) {
            if (program.own) program.own->AddObjectId(id);
            else if (id != -1) program.sameContentIds.push_back(id);
            if (m_document) m_document->GetStatistics().Increment(kStatFontProgramShared);
            return ShareWith(program, std::move(codes));
        }
    }

    Program program;
    program.request = {knownFontIndex, recognitionAllowed, encodingKind, std::move(codes)};
    // A program read with named copies depends on objects beyond its own stream.
    std::optional<SharedKey> key;
    if (namedCopies.empty())
        if (const std::optional<pdfl::CosShareKey> streamKey = pdfl::CosShareKeyOf(stream))
            key = SharedKey{*streamKey, program.request};
    bool claimed = false;
    if (key) program.shared = SharedPrograms().FindOrClaim(*key, claimed);
    if (!program.shared) {
        // Whichever way the reading ends, the readings waiting for it go on.
        struct Claim {
            const SharedKey* key;
            bool kept = false;
            ~Claim() {
                if (key) SharedPrograms().EndClaim(*key, kept);
            }
        } claim{claimed ? &*key : nullptr};
        program.own = Load(stream, program.request, std::move(namedCopies));
        if (!program.own) return nullptr;
        // Only a reading without glyph recognition depends on nothing but the bytes, and only
        // one that asks nothing more of the recogniser may be read by several threads.
        if (key && program.own->GetRecognitionRequests() == 0 && !program.own->HasPendingRecognition() &&
            pdfl::CosShareKeyOf(stream)) {
            // Other documents may use the kept program, so it must not hold on to this
            // collection's recogniser.
            program.own->SetRecognitionPathProvider(nullptr);
            program.shared = SharedPrograms().Keep(*key, std::shared_ptr<const PDFFontFile>(std::move(program.own)));
            claim.kept = true;
        }
    }
    // ShareWith needs the stream and the original request to make a private copy later.
    if (program.shared) program.stream = stream;
    else program.request.codes = {};  // the program's own copy is all it needs
    if (m_document) m_document->GetStatistics().Increment(kStatFontProgramLoaded);
    m_programs.push_back(std::move(program));
    return m_programs.back().Get();
}

const PDFFontFile* PDFFontFileCollection::GetFontFileFromDisk(const std::filesystem::path& path, int faceIndex) {
    for (const auto& program : m_installed)
        if (program->IsFile(path, faceIndex)) return program.get();
    // A failed load is not remembered here, so the next request for that path and face asks the
    // cache again.
    auto program = InstalledFontFileCache::Process().Get(path, faceIndex, m_recognizer);
    if (!program) return nullptr;
    if (m_document) m_document->GetStatistics().Increment(kStatFontProgramLoaded);
    m_installed.push_back(std::move(program));
    return m_installed.back().get();
}
