/*
 * Carries a document's password request from a worker to the place where its receiver runs
 * requests, and puts the answer straight into the document's own string. The two callbacks for
 * jobs send a question object and return the result it then holds; the preview's callback sends
 * nothing and asks on its own thread. That string works both ways: a marker left in it tells
 * AskPassword whether to give up, ask again or ask afresh.
 */
#include "engine/PasswordCallbackClass.h"

#include "engine/PasswordMemory.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "platform/ui/MessageBox.h"

namespace {

constexpr int kIdsCouldNotOpen = 18;          // "Could not open file %1"
constexpr int kIdsPdfToolsOldPassword = 71;   // "%1 already has a password set. ..."

bool AskThroughReceiver(std::u16string* password, const std::u16string& filePath, void* userData,
                        std::u16string prompt)
{
    // The question lives on this stack frame and its result is read as soon as Send returns; it
    // stays false unless SetPassword ran by then.
    PasswordCallbackClass question(static_cast<Receiver*>(userData), std::move(prompt), filePath, password);
    question.Send(0);
    return question.GetResult();
}

} // namespace

PasswordCallbackClass::PasswordCallbackClass(Receiver* receiver, std::u16string prompt, std::u16string filePath,
                                             std::u16string* password)
    : Sender(receiver), m_prompt(std::move(prompt)), m_filePath(std::move(filePath)), m_password(password)
{
}

void PasswordCallbackClass::SetPassword(const std::u16string& password)
{
    if (m_password)
        *m_password = password;
    m_result = true;
}

bool PasswordCallbackClass::AskPassword()
{
    if (m_password && *m_password == kGiveUp) {
        ui::MessageBox(FormatResString(kIdsCouldNotOpen, PathBuffer(m_filePath).FindFileName()), {}, ui::MB_OK);
        return false;
    }
    // Must be read before SetPassword, which overwrites the marker with the answer.
    const bool again = m_password && *m_password == kTryAgain;
    std::u16string answer = AskPasswordCached(m_filePath, m_prompt, again);
    // An empty answer leaves both the document's string and m_result as they were.
    if (answer.empty())
        return false;
    SetPassword(answer);
    WipeSecret(answer);
    return true;
}

bool ConvertPasswordCallback(std::u16string* password, const std::u16string& filePath, void* userData)
{
    return AskThroughReceiver(password, filePath, userData, {});
}

bool PdfToolsPasswordCallback(std::u16string* password, const std::u16string& filePath, void* userData)
{
    return AskThroughReceiver(password, filePath, userData, FormatResString(kIdsPdfToolsOldPassword, filePath));
}

bool PreviewPasswordCallback(std::u16string* password, const std::u16string& filePath, void*)
{
    PasswordCallbackClass question(nullptr, {}, filePath, password);
    return question.AskPassword();
}
