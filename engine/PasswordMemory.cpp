#include "engine/PasswordMemory.h"

#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"

#include <map>
#include <mutex>

namespace {

constexpr int kIdsPasswordProtected = 33; // "File "%1" is password protected."

struct PasswordStore {
    std::mutex lock;
    std::map<std::u16string, std::u16string> remembered;
    std::u16string pendingPath;
    std::u16string pendingPassword;
    PasswordPrompt prompt;
};

PasswordStore& Store()
{
    static PasswordStore store;
    return store;
}

} // namespace

void WipeSecret(std::u16string& secret)
{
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

std::u16string AskPasswordCached(const std::u16string& path, std::u16string_view prompt)
{
    PasswordStore& store = Store();
    PasswordPrompt ask;
    {
        std::lock_guard guard(store.lock);
        auto found = store.remembered.find(path);
        if (found != store.remembered.end())
            return found->second;
        ask = store.prompt;
    }
    if (!ask)
        return {};
    std::u16string question =
        prompt.empty() ? FormatResString(kIdsPasswordProtected, PathBuffer(path).FindFileName()) : std::u16string(prompt);
    std::optional<std::u16string> answer = ask(question);
    if (!answer || answer->empty())
        return {};
    std::lock_guard guard(store.lock);
    WipeSecret(store.pendingPassword);
    store.pendingPath = path;
    store.pendingPassword = *answer;
    WipeSecret(*answer);
    return store.pendingPassword;
}

void CommitPendingPassword(const std::u16string& path)
{
    PasswordStore& store = Store();
    std::lock_guard guard(store.lock);
    if (!store.pendingPath.empty() && store.pendingPath == path) {
        std::u16string& slot = store.remembered[path];
        WipeSecret(slot);
        slot = store.pendingPassword;
    }
    store.pendingPath.clear();
    WipeSecret(store.pendingPassword);
}

void DropPendingPassword()
{
    PasswordStore& store = Store();
    std::lock_guard guard(store.lock);
    store.pendingPath.clear();
    WipeSecret(store.pendingPassword);
}

void ForgetPasswords()
{
    PasswordStore& store = Store();
    std::lock_guard guard(store.lock);
    for (auto& entry : store.remembered)
        WipeSecret(entry.second);
    store.remembered.clear();
    store.pendingPath.clear();
    WipeSecret(store.pendingPassword);
}
