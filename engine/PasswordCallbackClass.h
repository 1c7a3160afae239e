#pragma once

#include "engine/Sender.h"

#include <string>
#include <string_view>

// One password question of a worker, answered where the receiver runs its requests
// (the UI thread, or the calling thread in batch mode and in the developer tool).
// The answer goes straight into the library-side string the document passes in;
// the question object never keeps a copy.
class PasswordCallbackClass : public Sender {
public:
    // password: the document's string for the answer; it holds kGiveUp when the
    // document stopped asking after three wrong answers.
    PasswordCallbackClass(Receiver* receiver, std::u16string prompt, std::u16string filePath,
                          std::u16string* password);

    const std::u16string& GetFilePath() const { return m_filePath; }
    // Empty means the default prompt ("File "%1" is password protected.").
    const std::u16string& GetPrompt() const { return m_prompt; }
    void SetPassword(const std::u16string& password);
    bool GetResult() const { return m_result; }

    // Runs the question on the calling thread: shows "Could not open file %1" after
    // the document gave up, else asks (remembered passwords first, unless the file
    // refused the last answer). True when a non-empty password was supplied.
    bool AskPassword();

    // The document's marker for "three wrong answers, stop asking".
    static constexpr std::u16string_view kGiveUp = u"ERROR";
    // The document's marker for "the file refused the last answer, ask again".
    static constexpr std::u16string_view kTryAgain = u"RETRY";

private:
    std::u16string m_prompt;
    std::u16string m_filePath;
    std::u16string* m_password;
    bool m_result = false;
};

// Password callbacks handed to PDFDocument::SetPasswordCallback. Each puts its
// answer into `password` and returns true when one was supplied. userData is the
// job's Receiver for the first two.
bool ConvertPasswordCallback(std::u16string* password, const std::u16string& filePath, void* userData);
bool PdfToolsPasswordCallback(std::u16string* password, const std::u16string& filePath, void* userData);
// For the preview, which runs on the UI thread: asks directly.
bool PreviewPasswordCallback(std::u16string* password, const std::u16string& filePath, void* userData);
