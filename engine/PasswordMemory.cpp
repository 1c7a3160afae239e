/*
 * Keeps the passwords of one run in two maps by path, both guarded by one lock. AskPasswordCached
 * answers from the remembered map or puts the question to the installed prompt and files the reply
 * as pending. The opener then reports how the open went: CommitPendingPassword moves the reply to
 * the remembered map, DropPendingPassword discards it. Entries are overwritten with zeros before
 * they are replaced or erased.
 */
#include "engine/PasswordMemory.h"

#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"

#include <map>
#include <mutex>

namespace {

constexpr int kIdsPasswordProtected = 33; // "File "%1" is password protected."
// Put before the question when the file refused the last answer.
constexpr std::u16string_view kWrongPassword = u"The password is not correct. Please try again.";

// Answers wait by file until the open they were given for ends: an open of another
// file (a preview beside a conversion) neither takes nor drops them.
struct PasswordStore {
    std::mutex lock;
    std::map<std::u16string, std::u16string> remembered;
    std::map<std::u16string, std::u16string> pending;
    PasswordPrompt prompt;
};

// Takes no lock itself, so the caller must already hold the store's. A path without an entry is
// simply left alone.
void WipeEntry(std::map<std::u16string, std::u16string>& passwords, const std::u16string& path)
{
    const auto found = passwords.find(path);
    if (found == passwords.end())
        return;
    WipeSecret(found->second);
    passwords.erase(found);
}

void WipeAll(std::map<std::u16string, std::u16string>& passwords)
{
    for (auto& entry : passwords)
        WipeSecret(entry.second);
    passwords.clear();
}

PasswordStore& Store()
{
    static PasswordStore store;
    return store;
}

} // namespace

void WipeSecret(std::u16string& secret)
{
    // Writes through volatile have to be carried out; plain stores to a string that is cleared
    // next could be optimised away.
    volatile char16_t* characters = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        characters[i] = 0;
    secret.clear();
}

void SetPasswordPrompt(PasswordPrompt prompt)
{
    PasswordStore& store = Store();
    std::lock_guard guard(store.lock);
    store.prompt = std::move(prompt);
}

std::u16string AskPasswordCached(const std::u16string& path, std::u16string_view prompt, bool again)
{
    PasswordStore& store = Store();
    PasswordPrompt ask;
    {
        std::lock_guard guard(store.lock);
        if (again) {
            WipeEntry(store.remembered, path);  // it no longer opens the file
        } else if (auto found = store.remembered.find(path); found != store.remembered.end()) {
            // A remembered password is not filed as pending, so a later commit for this path finds
            // nothing and leaves it in place.
            return found->second;
        }
        // The prompt is copied so that it runs without the lock: other threads can go on while the
        // user types, and a prompt that calls back into this store does not deadlock.
        ask = store.prompt;
    }
    if (!ask)
        return {};
    std::u16string question =
        prompt.empty() ? FormatResString(kIdsPasswordProtected, PathBuffer(path).FindFileName()) : std::u16string(prompt);
    if (again)
        question = std::u16string(kWrongPassword) + u"\n" + question;
    std::optional<std::u16string> answer = ask(question);
    if (!answer || answer->empty())
        return {};
    std::lock_guard guard(store.lock);
    std::u16string& slot = store.pending[path];
    // An earlier reply for the same path may still be waiting here; a new entry starts empty.
    WipeSecret(slot);
    slot = *answer;
    WipeSecret(*answer);
    return slot;
}

void CommitPendingPassword(const std::u16string& path)
{
    PasswordStore& store = Store();
    std::lock_guard guard(store.lock);
    const auto found = store.pending.find(path);
    if (found == store.pending.end())
        return;
    std::u16string& slot = store.remembered[path];
    WipeSecret(slot);
    slot = found->second;
    WipeEntry(store.pending, path);
}

void DropPendingPassword(const std::u16string& path)
{
    PasswordStore& store = Store();
    std::lock_guard guard(store.lock);
    WipeEntry(store.pending, path);
}

void ForgetPasswords()
{
    PasswordStore& store = Store();
    std::lock_guard guard(store.lock);
    WipeAll(store.remembered);
    WipeAll(store.pending);
}
