/*
 * Keeps one stored string per distinct link target, with one mutex around lookup, insertion,
 * clearing and counting.
 */
#include "pdfmodel/objects/LinkTargetPool.h"

#include <new>

const char* LinkTargetPool::Intern(std::string_view target)
{
    const std::lock_guard lock(m_mutex);
    try {
        // The transparent hash looks up the view itself, so a string is built only for a new
        // target.
        auto found = m_targets.find(target);
        if (found == m_targets.end())
            found = m_targets.emplace(target).first;
        return found->c_str();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void LinkTargetPool::Clear()
{
    const std::lock_guard lock(m_mutex);
    m_targets.clear();
}

std::size_t LinkTargetPool::Count() const
{
    const std::lock_guard lock(m_mutex);
    return m_targets.size();
}
