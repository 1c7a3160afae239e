/*
 * Turns a message box request into a QMessageBox and its clicked button back into an ID. Show
 * moves the work to the UI thread, where ShowOnUiThread decodes the type bits for icon, buttons
 * and default button. The table from ButtonsOf serves three times: to add the buttons, to pick the
 * default and Escape buttons, and to translate the click.
 */
#include "ui/QtMessageBoxPresenter.h"

#include "ui/UiThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <utility>
#include <vector>

namespace {

QString ToQString(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The owner is trusted only when it is a widget that exists right now: a stale or
// foreign pointer must never be dereferenced.
QWidget* FindOwner(const void* owner)
{
    if (owner) {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (widget == owner) {
                // The top-level window owns the box, even when the request names a child control.
                return widget->window();
            }
        }
    }
    return QApplication::activeWindow();
}

QMessageBox::Icon IconOf(unsigned type)
{
    switch (type & ui::MB_ICONMASK) {
    case ui::MB_ICONERROR: return QMessageBox::Critical;
    case ui::MB_ICONQUESTION: return QMessageBox::Question;
    case ui::MB_ICONWARNING: return QMessageBox::Warning;
    case ui::MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The order matters: the default button is chosen by its position in this list.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(unsigned type)
{
    using B = QMessageBox;
    switch (type & ui::MB_TYPEMASK) {
    case ui::MB_OKCANCEL: return {{B::Ok, ui::IDOK}, {B::Cancel, ui::IDCANCEL}};
    case ui::MB_ABORTRETRYIGNORE: return {{B::Abort, ui::IDABORT}, {B::Retry, ui::IDRETRY}, {B::Ignore, ui::IDIGNORE}};
    case ui::MB_YESNOCANCEL: return {{B::Yes, ui::IDYES}, {B::No, ui::IDNO}, {B::Cancel, ui::IDCANCEL}};
    case ui::MB_YESNO: return {{B::Yes, ui::IDYES}, {B::No, ui::IDNO}};
    case ui::MB_RETRYCANCEL: return {{B::Retry, ui::IDRETRY}, {B::Cancel, ui::IDCANCEL}};
    default: return {{B::Ok, ui::IDOK}};
    }
}

int ShowOnUiThread(const ui::MessageBoxRequest& request)
{
    QMessageBox box(FindOwner(request.owner));
    box.setObjectName(QStringLiteral("FolvaneMessageBox"));
    box.setWindowTitle(ToQString(request.caption));
    box.setText(ToQString(request.text));
    box.setIcon(IconOf(request.type));
    const auto buttons = ButtonsOf(request.type);
    for (const auto& [button, id] : buttons) {
        box.addButton(button);
    }
    // The masked bits hold a position: 0x100 >> 8 is 1, the second button. A position past the end
    // leaves the choice to Qt.
    size_t defaultIndex = (request.type & ui::MB_DEFMASK) >> 8;
    if (defaultIndex < buttons.size()) {
        box.setDefaultButton(buttons[defaultIndex].first);
    }
    // Escape and the window's close button give the declining answer where the box
    // offers one, as the windowless presenter does.
    int declining = ui::DecliningAnswer(request.type);
    for (const auto& [button, id] : buttons) {
        if (id == declining) {
            box.setEscapeButton(button);
        }
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, id] : buttons) {
        // Compares button objects, because the box made its own for each standard button. With no
        // match the answer is the declining one.
        if (clicked && clicked == box.button(button)) {
            return id;
        }
    }
    return declining;
}

} // namespace

int QtMessageBoxPresenter::Show(const ui::MessageBoxRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Without an application object no box can be shown, so the caller gets the declining
        // answer at once.
        return ui::DecliningAnswer(request.type);
    }
    // The request is captured by reference, which holds because the call returns the lambda's
    // result and so outlasts it.
    return SendToUiThread(app, [&request]() { return ShowOnUiThread(request); });
}

void QtMessageBoxPresenter::Install()
{
    ui::SetMessageBoxPresenter(std::make_shared<QtMessageBoxPresenter>());
}
