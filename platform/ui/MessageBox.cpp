/*
 * Answers message boxes either through an installed presenter or, without one, from a queue of
 * prepared answers. MessageBox fills in the caption and picks the route; AnswerWithoutWindow takes
 * the next queued answer, replaces it by a declining one if the box does not offer it, and logs
 * the result to standard error. The queue comes from the environment or from a
 * ScopedMessageBoxAnswers, which also turns the presenter off and records requests. All of this is
 * one process-wide state behind a mutex that is not recursive, so it is released before a
 * presenter runs.
 */
#include "platform/ui/MessageBox.h"

#include "platform/os/Unicode.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

namespace ui {
namespace {

struct State {
    std::mutex lock;
    std::shared_ptr<MessageBoxPresenter> presenter;
    std::u16string defaultCaption = u"Folvane";
    // Scripted answers: from ScopedMessageBoxAnswers, or once from the environment.
    bool scripted = false;
    std::deque<int> answers;
    std::vector<MessageBoxRequest> recorded;
    bool environmentRead = false;
};

State& GetState()
{
    static State state;
    return state;
}

const char* AnswerName(int answer)
{
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
    }
}

// The caller must hold the state's lock. The list is read once, at the first box answered without
// a window; "yes, cancel" queues IDYES and IDCANCEL, and unknown names are skipped.
void ReadEnvironmentAnswers(State& state)
{
    if (state.environmentRead) {
        return;
    }
    state.environmentRead = true;
    const char* list = std::getenv("FOLVANE_MESSAGEBOX_ANSWERS");
    if (!list) {
        return;
    }
    std::u16string name;
    for (const char* p = list;; ++p) {
        // The terminating null counts as a separator too, so the last name is not lost.
        if (*p == ',' || *p == '\0') {
            if (int answer = ParseAnswerName(name)) {
                state.answers.push_back(answer);
            }
            name.clear();
            if (*p == '\0') {
                break;
            }
        } else if (*p != ' ') {
            name += static_cast<char16_t>(static_cast<unsigned char>(*p));
        }
    }
}

int AnswerWithoutWindow(const MessageBoxRequest& request)
{
    State& state = GetState();
    int answer = 0;
    {
        std::lock_guard guard(state.lock);
        ReadEnvironmentAnswers(state);
        // Recorded only while scripted, so the list does not grow in a normal run.
        if (state.scripted) {
            state.recorded.push_back(request);
        }
        if (!state.answers.empty()) {
            answer = state.answers.front();
            state.answers.pop_front();
        }
    }
    // An empty queue leaves 0, which no box offers. A queued answer that does not fit is used up
    // all the same: IDYES for an OK/Cancel box becomes IDCANCEL.
    if (!IsAnswerOffered(request.type, answer)) {
        answer = DecliningAnswer(request.type);
    }
    std::fprintf(stderr, "[%s] %s -> %s\n", os::EncodeUtf8(request.caption).c_str(), os::EncodeUtf8(request.text).c_str(),
                 AnswerName(answer));
    return answer;
}

} // namespace

bool IsAnswerOffered(unsigned type, int answer)
{
    // The mask drops icon and default-button flags. Unknown types count as a plain OK box, here
    // and in DecliningAnswer.
    switch (type & MB_TYPEMASK) {
    case MB_OK: return answer == IDOK;
    case MB_OKCANCEL: return answer == IDOK || answer == IDCANCEL;
    case MB_ABORTRETRYIGNORE: return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL: return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO: return answer == IDYES || answer == IDNO;
    case MB_RETRYCANCEL: return answer == IDRETRY || answer == IDCANCEL;
    default: return answer == IDOK;
    }
}

int DecliningAnswer(unsigned type)
{
    // The result must be one that IsAnswerOffered accepts for the same type, since
    // AnswerWithoutWindow returns it unchecked. A Yes/No box has no Cancel, so it gets IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

int ParseAnswerName(std::u16string_view name)
{
    std::string lower;
    for (char16_t c : name) {
        // Characters beyond ASCII become '?', so they cannot match a name by being cut to one
        // byte.
        lower += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : (c < 0x80 ? c : u'?'));
    }
    static constexpr std::pair<const char*, int> kNames[] = {
        {"ok", IDOK}, {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
        {"ignore", IDIGNORE}, {"yes", IDYES}, {"no", IDNO}};
    for (const auto& [text, answer] : kNames) {
        if (lower == text) {
            return answer;
        }
    }
    // Zero is free to mean "no such name" because the button numbers start at 1.
    return 0;
}

int MessageBox(std::u16string_view text, std::u16string_view caption, unsigned type, const void* owner)
{
    MessageBoxRequest request {std::u16string(text), std::u16string(caption), type, owner};
    // Copied out under the lock and called after it is released: the presenter stays alive if
    // another thread replaces it, and may itself open a message box.
    std::shared_ptr<MessageBoxPresenter> presenter;
    {
        State& state = GetState();
        std::lock_guard guard(state.lock);
        if (request.caption.empty()) {
            request.caption = state.defaultCaption;
        }
        // Scripted answers always win, so tests never reach a real window.
        if (!state.scripted) {
            presenter = state.presenter;
        }
    }
    if (presenter) {
        return presenter->Show(request);
    }
    return AnswerWithoutWindow(request);
}

void SetMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter)
{
    State& state = GetState();
    std::lock_guard guard(state.lock);
    // A null presenter brings back the answers without a window.
    state.presenter = std::move(presenter);
}

void SetDefaultMessageBoxCaption(std::u16string caption)
{
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.defaultCaption = std::move(caption);
}

ScopedMessageBoxAnswers::ScopedMessageBoxAnswers(std::vector<int> answers)
{
    State& state = GetState();
    std::lock_guard guard(state.lock);
    // Marks the environment as read so that its answers cannot join the script, nor appear after
    // it ends.
    state.environmentRead = true;
    state.scripted = true;
    state.answers.assign(answers.begin(), answers.end());
    state.recorded.clear();
}

ScopedMessageBoxAnswers::~ScopedMessageBoxAnswers()
{
    State& state = GetState();
    std::lock_guard guard(state.lock);
    // Clears the shared state rather than restoring an earlier script, so these objects must not
    // be nested.
    state.scripted = false;
    state.answers.clear();
    state.recorded.clear();
}

std::vector<MessageBoxRequest> ScopedMessageBoxAnswers::Requests() const
{
    State& state = GetState();
    std::lock_guard guard(state.lock);
    // A copy, to be taken while the object lives, as its destructor clears the list.
    return state.recorded;
}

} // namespace ui
