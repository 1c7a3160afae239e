/*
 * Unlinks the owned file on destruction or move assignment; an empty path means nothing is owned.
 */
#include "foundation/TempFile.h"

#include "foundation/TextConversions.h"

#include <unistd.h>

TempFile::~TempFile()
{
    Remove();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        Remove();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

std::u16string TempFile::Release()
{
    std::u16string path = std::move(m_path);
    // A moved-from string may keep its text; clearing it stops the destructor from deleting the
    // released file.
    m_path.clear();
    return path;
}

void TempFile::Remove()
{
    if (!m_path.empty()) {
        ::unlink(Utf16ToUtf8(m_path).c_str());
        m_path.clear();
    }
}
