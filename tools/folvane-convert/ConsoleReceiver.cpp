/*
 * Answers the engine without waiting for a user: senders are told apart by dynamic_cast, message
 * boxes by the button bits of their type, and what is printed goes to standard error.
 */
#include "tools/folvane-convert/ConsoleReceiver.h"

#include "engine/ConvertTask.h"
#include "engine/PasswordCallbackClass.h"
#include "foundation/TextConversions.h"

#include <cstdio>

int ConsoleReceiver::Receive(int, Sender* sender)
{
    // Stands apart from the quiet check, so passwords are answered in quiet mode too; a null or
    // other sender ends in 0.
    if (auto* question = dynamic_cast<PasswordCallbackClass*>(sender))
        return question->AskPassword() ? 1 : 0;
    if (auto* task = dynamic_cast<ConvertTask*>(sender); task && !m_quiet)
        std::fprintf(stderr, "converting %s\n", Utf16ToUtf8(task->GetInputPath()).c_str());
    return 0;
}

void ConsoleReceiver::SetProgress(int page, int total, bool ocr)
{
    if (!m_quiet)
        std::fprintf(stderr, "%s %d/%d\n", ocr ? "ocr" : "page", page, total);
}

void ConsoleReceiver::SetStatusText(std::u16string_view)
{
    // The progress line says the same more briefly.
}

int ConsoleMessageBoxPresenter::Show(const ui::MessageBoxRequest& request)
{
    std::fprintf(stderr, "%s\n", Utf16ToUtf8(request.text).c_str());
    // The mask drops icon and default-button bits, which would otherwise keep a box from matching
    // its case.
    switch (request.type & ui::MB_TYPEMASK) {
    case ui::MB_YESNO:
    case ui::MB_YESNOCANCEL: return ui::IDYES;
    case ui::MB_RETRYCANCEL: return ui::IDCANCEL;
    case ui::MB_OKCANCEL: return ui::IDOK;
    case ui::MB_ABORTRETRYIGNORE: return ui::IDABORT;
    default: return ui::IDOK;
    }
}
