#pragma once

#include <optional>
#include <string>
#include <string_view>

// The password question of the window: a dialog on the UI thread with a hidden entry,
// which takes no empty password. Nothing when the user cancels. The typed text is
// handed to the caller only; it is never logged or kept.
std::optional<std::u16string> AskPasswordInWindow(std::u16string_view prompt);
