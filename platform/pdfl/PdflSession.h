#pragma once

// Library session, one per thread that touches PDF. PDFLInit / PDFLTerm nest: every
// successful PDFLInit is matched by one PDFLTerm. Documents may only be opened on a thread
// with an open session; a document and everything taken from it stay on its thread.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace pdfl {

struct PDFLInitData {
    uint32_t size = 64;  // record version; kept for the callers that fill it
    // Resource folders: the font folder first, then the CMap folder. Missing folders are
    // allowed (the built-in fonts and the system CMaps are used then).
    std::vector<std::filesystem::path> resourceFolders;
};

// 0 on success, else an error code (kErrBadParameter for a record of the wrong size).
int32_t PDFLInit(const PDFLInitData& data);
void PDFLTerm() noexcept;

bool PDFLIsInitialized() noexcept;  // on the calling thread
// The calling thread's resource folders (those of its outermost PDFLInit).
const std::vector<std::filesystem::path>& PDFLGetResourceFolders() noexcept;

// Raises kErrNotInitialized when the calling thread has no session.
void PDFLRequireSession();

// Opens a session for a scope: PdflSession s(data); if (!s.Ok()) ...
class PdflSession {
public:
    explicit PdflSession(const PDFLInitData& data = {}) : m_result(PDFLInit(data)) {}
    ~PdflSession()
    {
        if (m_result == 0) PDFLTerm();
    }
    PdflSession(const PdflSession&) = delete;
    PdflSession& operator=(const PdflSession&) = delete;
    bool Ok() const noexcept { return m_result == 0; }
    int32_t Result() const noexcept { return m_result; }

private:
    int32_t m_result;
};

}  // namespace pdfl
