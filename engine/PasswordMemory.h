#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Passwords that really opened a file during this run, by path, so a second task
// on the same file does not ask again. A password is only remembered after the
// open succeeded (CommitPendingPassword); a wrong one never is. Passwords are kept
// in memory only: never written to the log, the settings or any file.

// The remembered password of `path`, or the user's answer to the question; empty
// when the user gave none. prompt empty = the default prompt for the file. `again`:
// the file refused the last answer, so a remembered password is forgotten and the
// question says the password was wrong.
std::u16string AskPasswordCached(const std::u16string& path, std::u16string_view prompt, bool again = false);

// Moves the pending answer for `path` into the remembered passwords; the pending
// answer is dropped in every case. Answers pending for other files stay.
void CommitPendingPassword(const std::u16string& path);

// Drops the pending answer for `path` without remembering it (the open failed).
void DropPendingPassword(const std::u16string& path);

// Forgets every remembered and pending password (end of a session, tests).
void ForgetPasswords();

// The password question itself: shows the prompt and returns the typed password,
// or nothing on Cancel. The user interface installs its dialog; batch mode, the
// developer tool and tests install their own answer. Without one every question is
// answered with Cancel.
using PasswordPrompt = std::function<std::optional<std::u16string>(std::u16string_view prompt)>;
void SetPasswordPrompt(PasswordPrompt prompt);

// Overwrites a secret's characters before releasing them.
void WipeSecret(std::u16string& secret);
