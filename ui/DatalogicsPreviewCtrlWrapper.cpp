/*
 * Shows a PDF in a dialog's preview and remembers the path last asked for, whether or not it
 * opened. Open is the one route to the base control here: LoadDocument and LoadDefault go through
 * it, so the path and the pending password are handled in one place. SetScrollBars also installs
 * the password question, so it has to run before a file that may ask for one is opened.
 */
#include "ui/DatalogicsPreviewCtrlWrapper.h"

#include "engine/PasswordCallbackClass.h"
#include "engine/PasswordMemory.h"
#include "foundation/TextConversions.h"
#include "platform/os/SpecialFolders.h"

#include <QScrollBar>

#include <cmath>

const std::u16string& GetDefaultPreviewPath()
{
    // Looked up on the first call only; the returned reference stays valid until the program ends.
    static const std::u16string path = Utf8ToUtf16(os::FindDataFile("Default.pdf"));
    return path;
}

DatalogicsPreviewCtrlWrapper::DatalogicsPreviewCtrlWrapper(QWidget* parent) : PDFPreviewCtrl(parent) {}

void DatalogicsPreviewCtrlWrapper::SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical)
{
    m_horizontalBar = horizontal;
    m_verticalBar = vertical;
    SetScrollBarWindows(horizontal, vertical);
    SetPasswordCallback(PreviewPasswordCallback, nullptr);
}

bool DatalogicsPreviewCtrlWrapper::Open(const std::u16string& path)
{
    // Stored before the attempt, so a failed Open leaves the failed path as the shown one until
    // LoadDocument's fallback replaces it.
    m_shownPath = path;
    if (!PDFPreviewCtrl::Open(path, 1)) {
        DropPendingPassword(path);
        return false;
    }
    CommitPendingPassword(path);
    return true;
}

bool DatalogicsPreviewCtrlWrapper::LoadDocument(const std::u16string& path)
{
    if (Open(path)) {
        FirstPage();
        return true;
    }
    Open(GetDefaultPreviewPath());
    FirstPage();
    return false;
}

void DatalogicsPreviewCtrlWrapper::LoadDefault()
{
    Open(GetDefaultPreviewPath());
}

bool DatalogicsPreviewCtrlWrapper::IsShowingDefault() const
{
    return m_shownPath == GetDefaultPreviewPath();
}

int DatalogicsPreviewCtrlWrapper::GetZoomPercent() const
{
    double zoom = 0;
    if (!GetZoom(zoom))
        return 100;
    // Truncated, not rounded: a zoom of 1.259 gives 125.
    return static_cast<int>(zoom * 100.0);
}
