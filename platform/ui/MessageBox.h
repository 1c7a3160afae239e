#pragma once
// The program's one way to show a message box and get the user's answer.
//
// Every part of the program calls ui::MessageBox, from any thread. What happens then is
// decided by the installed presenter:
// - the user interface installs a presenter that asks on its UI thread (blocking the
//   calling worker until the answer comes);
// - without one (batch runs, tests, no window system) the text goes to standard error and
//   the answer comes from the answer policy, so nothing ever waits for a person.
//
// The default answer policy takes answers from FOLVANE_MESSAGEBOX_ANSWERS (a comma list
// such as "yes,retry,cancel", consumed in order) and otherwise gives the answer that
// declines: Cancel, No or Abort where the box offers it, else OK. A test scripts answers
// with ScopedMessageBoxAnswers.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Box types and results keep their Windows names and values, so messages translate one to one.
enum MessageBoxType : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
    MB_TOPMOST = 0x40000,
};

enum MessageBoxResult : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

struct MessageBoxRequest {
    std::u16string text;
    std::u16string caption;
    unsigned type = MB_OK;
    // The window the box belongs to, as the user interface knows it; null for none.
    const void* owner = nullptr;
};

// Shows a box and returns the answer. Implementations must be callable from any thread.
class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    virtual int Show(const MessageBoxRequest& request) = 0;
};

// Shows the message and returns one of the ID* results.
int MessageBox(std::u16string_view text, std::u16string_view caption = {}, unsigned type = MB_OK,
               const void* owner = nullptr);

// Installs the presenter of the window system; null goes back to the windowless one.
// The caller keeps the presenter alive until it is replaced.
void SetMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter);

// The caption used when a caller gives none (the program's name).
void SetDefaultMessageBoxCaption(std::u16string caption);

// Whether `answer` is one of the buttons the box type offers.
bool IsAnswerOffered(unsigned type, int answer);
// The declining answer of the type: Cancel, No or Abort where offered, else OK.
int DecliningAnswer(unsigned type);
// "yes", "no", "ok", "cancel", "retry", "abort", "ignore" (any case) as an ID*, else 0.
int ParseAnswerName(std::u16string_view name);

// For tests: while alive, windowless boxes take their answers from `answers` in order
// (an answer the box does not offer is replaced by its declining answer; when the list
// runs out the declining answer is used) and every request is recorded. Nesting is not
// supported; one at a time per process.
class ScopedMessageBoxAnswers {
public:
    explicit ScopedMessageBoxAnswers(std::vector<int> answers = {});
    ~ScopedMessageBoxAnswers();
    ScopedMessageBoxAnswers(const ScopedMessageBoxAnswers&) = delete;
    ScopedMessageBoxAnswers& operator=(const ScopedMessageBoxAnswers&) = delete;

    // The boxes shown so far, oldest first.
    std::vector<MessageBoxRequest> Requests() const;
};

} // namespace ui
