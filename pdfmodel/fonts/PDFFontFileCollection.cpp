#include "pdfmodel/fonts/PDFFontFileCollection.h"

#include "pdfmodel/fonts/FontStatistics.h"
#include "pdfmodel/fonts/InstalledFontFileCache.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include "platform/pdfl/PdflError.h"

PDFFontFile* PDFFontFileCollection::GetEmbeddedFontFile(const pdfl::CosObj& stream, int knownFontIndex,
                                                        bool recognitionAllowed, int encodingKind,
                                                        CodesWithUnicode codes, std::vector<pdfl::CosObj> namedCopies) {
    int32_t id = -1;
    try {
        id = pdfl::CosObjIsIndirect(stream) ? pdfl::CosObjGetID(stream) : -1;
    } catch (const pdfl::PdflError&) {
    }
    if (id != -1)
        for (const auto& program : m_programs)
            if (program->HasObjectId(id)) {
                program->ShareWith(std::move(codes));
                return program.get();
            }
    for (const auto& program : m_programs) {
        if (program->SameContent(stream)) {
            program->AddObjectId(id);
            program->ShareWith(std::move(codes));
            if (m_document) m_document->GetStatistics().Increment(kStatFontProgramShared);
            return program.get();
        }
    }
    auto program = std::make_unique<PDFFontFile>();
    program->SetRecognitionPathProvider(m_recognizer);
    program->SetNamedCopies(std::move(namedCopies));
    if (!program->LoadFromStream(stream, knownFontIndex, recognitionAllowed, encodingKind, std::move(codes)))
        return nullptr;
    if (m_document) m_document->GetStatistics().Increment(kStatFontProgramLoaded);
    m_programs.push_back(std::move(program));
    return m_programs.back().get();
}

const PDFFontFile* PDFFontFileCollection::GetFontFileFromDisk(const std::filesystem::path& path, int faceIndex) {
    for (const auto& program : m_installed)
        if (program->IsFile(path, faceIndex)) return program.get();
    auto program = InstalledFontFileCache::Process().Get(path, faceIndex, m_recognizer);
    if (!program) return nullptr;
    if (m_document) m_document->GetStatistics().Increment(kStatFontProgramLoaded);
    m_installed.push_back(std::move(program));
    return m_installed.back().get();
}
