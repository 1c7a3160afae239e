/*
 * Opens a path with the desktop's associated application, or hands it to a replacement opener when
 * one is set. The replacement sits in one process-wide slot guarded by a mutex; setting an empty
 * function brings the desktop route back.
 */
#include "ui/DesktopOpener.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/os/Process.h"

#include <mutex>

namespace {

std::mutex& OpenerLock()
{
    static std::mutex lock;
    return lock;
}

DesktopOpener& OpenerSlot()
{
    static DesktopOpener opener;
    return opener;
}

} // namespace

void SetDesktopOpener(DesktopOpener opener)
{
    std::lock_guard guard(OpenerLock());
    OpenerSlot() = std::move(opener);
}

void OpenOnDesktop(const std::u16string& path)
{
    DesktopOpener opener;
    {
        std::lock_guard guard(OpenerLock());
        // Copied out so the lock is released before the call; an opener that calls
        // SetDesktopOpener would otherwise deadlock.
        opener = OpenerSlot();
    }
    if (opener) {
        opener(path);
        return;
    }
    // One argument for the opener; no shell ever sees the path.
    if (!os::OpenWithAssociatedApplication(Utf16ToUtf8(path)))
        Log("[open] cannot start the opener for %s", Utf16ToUtf8(path).c_str());
}
