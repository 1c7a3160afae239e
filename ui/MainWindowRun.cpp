/*
 * Runs the main window as one modal session, and lends Qt to batch conversion for its format
 * pages. Both routes reuse a QApplication that already exists and create one only when a window
 * system is announced in the environment. RunMainWindow installs the message boxes, the password
 * question and the event filter before the dialog is built, and removes them after it is
 * destroyed. BatchFormatPage ties its format page handler to its own lifetime.
 */
#include "ui/MainWindowRun.h"

#include "engine/PasswordMemory.h"
#include "foundation/Log.h"
#include "foundation/ProductVersion.h"
#include "platform/ui/MessageBox.h"
#include "ui/CBalloonMsgWnd.h"
#include "ui/CBrenvikPdfConverterDlg.h"
#include "ui/CConvertPdfSettingsSheet.h"
#include "ui/HelpPages.h"
#include "ui/QtMessageBoxPresenter.h"
#include "ui/QtPasswordPrompt.h"
#include "ui/ScreenKeeper.h"

#include <QApplication>
#include <QKeyEvent>

#include <cstdlib>
#include <memory>

namespace {

// Null unless set; called once per run, after OnInitDialog and before the modal loop starts.
void (*g_shownHook)(CBrenvikPdfConverterDlg&) = nullptr;

// Program-wide message filter: any mouse click closes the balloon tip, Alt or F10
// pressed alone opens no keyboard menu, and F1 opens the help of the window it is
// pressed in.
class ApplicationFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Title bar and frame clicks arrive as the second type. The click is not consumed here and
        // still reaches its target.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress)
            CloseBalloon();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Alt || key->key() == Qt::Key_F10) && key->modifiers() == Qt::NoModifier)
                return true;
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
                // The focused widget is asked first, because the watched object may be a window
                // that is no QWidget. The cast then gives null, which HelpIdOfWidget turns into 0,
                // the contents page.
                ShowHelp(HelpIdOfWidget(QApplication::focusWidget() ? QApplication::focusWidget() : qobject_cast<QWidget*>(watched)));
                // Ends the delivery, so the same key press does not come by again for another
                // object and open the page twice.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool HasWindowSystem()
{
    // One non-empty variable is enough, and no connection is attempted. A variable that is set but
    // empty does not count.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

BatchFormatPage::BatchFormatPage()
{
    // Leaves m_installed false, so the destructor does not clear a handler this object never set.
    if (!HasWindowSystem())
        return;
    if (!QApplication::instance()) {
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals of the constructor.
        static int argc = 1;
        static char name[] = "folvane";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Folvane"));
    }
    ScreenKeeper::Install(*qApp);
    ConversionSettings::SetFormatPageHandler(
        [](int format, ConversionSettings& settings) { return RunFormatPage(format, settings, nullptr); });
    m_installed = true;
}

// The handler is cleared in the body, before the members are destroyed, so it cannot be called
// once an application owned by this object is gone.
BatchFormatPage::~BatchFormatPage()
{
    if (m_installed)
        ConversionSettings::SetFormatPageHandler(nullptr);
}

void SetMainWindowShownHook(void (*hook)(CBrenvikPdfConverterDlg&))
{
    g_shownHook = hook;
}

// Returns 1 when there is no application and no window system to create one on, and 0 once the
// dialog has run, however the user closed it.
int RunMainWindow(const std::vector<std::u16string>& files, const std::u16string& helpPath)
{
    // Declared first so that it is destroyed last, after the filter and the other Qt objects
    // below.
    std::unique_ptr<QApplication> ownApplication;
    if (!QApplication::instance()) {
        if (!HasWindowSystem()) {
            Log("no window system for the main window");
            return 1;
        }
        // Qt reads its own switches from the arguments; only the program's name goes in,
        // so no file name on the command line is taken for one.
        static int argc = 1;
        static char name[] = "folvane";
        static char* argv[] = {name, nullptr};
        ownApplication = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("Folvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Folvane"));

    auto presenter = std::make_shared<QtMessageBoxPresenter>();
    ui::SetMessageBoxPresenter(presenter);
    SetPasswordPrompt(AskPasswordInWindow);
    ApplicationFilter filter;
    qApp->installEventFilter(&filter);
    ScreenKeeper::Install(*qApp);

    int status = 0;
    {
        // The inner scope destroys the dialog while the message boxes, the password question and
        // the filter are still in place.
        CBrenvikPdfConverterDlg dialog;
        dialog.SetHelpPath(helpPath);
        dialog.AddFiles(files);
        dialog.ExchangeSettings(false);
        dialog.OnInitDialog();
        if (g_shownHook)
            g_shownHook(dialog);
        dialog.exec();
        // Runs after exec whatever its result, so the settings are exchanged on cancel too.
        dialog.ExchangeSettings(true);
    }
    qApp->removeEventFilter(&filter);
    // Both are cleared, not put back to what was set before the run; an application created by the
    // caller lives on without them.
    ui::SetMessageBoxPresenter(nullptr);
    SetPasswordPrompt(nullptr);
    return status;
}
