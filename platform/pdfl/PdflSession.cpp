/*
 * Keeps a nesting depth and the resource folders per thread, so sessions on different threads do
 * not affect each other.
 */
#include "platform/pdfl/PdflSession.h"

#include "platform/pdfl/PdflError.h"

namespace pdfl {

namespace {

struct ThreadSession {
    int depth = 0;
    std::vector<std::filesystem::path> folders;
};

ThreadSession& Current() noexcept
{
    thread_local ThreadSession session;
    return session;
}

}  // namespace

int32_t PDFLInit(const PDFLInitData& data)
{
    // A refused record leaves the depth alone, so it must not be matched by a PDFLTerm.
    if (data.size != 64) return kErrBadParameter;
    ThreadSession& s = Current();
    // Folders passed to a nested call are ignored.
    if (s.depth == 0) s.folders = data.resourceFolders;
    ++s.depth;
    return kErrNone;
}

void PDFLTerm() noexcept
{
    ThreadSession& s = Current();
    if (s.depth == 0) return;
    if (--s.depth == 0) s.folders.clear();
}

bool PDFLIsInitialized() noexcept { return Current().depth > 0; }

const std::vector<std::filesystem::path>& PDFLGetResourceFolders() noexcept
{
    return Current().folders;
}

void PDFLRequireSession()
{
    if (!PDFLIsInitialized()) ASRaise(kErrNotInitialized);
}

}  // namespace pdfl
