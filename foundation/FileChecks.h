#pragma once
// Checks on files the user names, with the messages the user sees when they fail.

#include <string>
#include <string_view>

// The system's text for an error number (errno), in English; empty when it has none.
std::u16string GetSystemErrorMessage(int error);

// The path exists, is not a folder, and ends in ".pdf" in any letter case.
bool IsPdfFile(std::u16string_view path);

// True when the file opens for reading. A path that does not exist shows the system's
// text in a box with OK and gives false. A file that exists but cannot be read shows
// "Could not open file <path> for reading. <reason>" with Retry and Cancel; Retry tries
// again, Cancel gives false.
bool CheckFileReadable(std::u16string_view path, const void* owner = nullptr);

// True when the file opens for appending (it is created when missing). One attempt; a
// failure shows "Could not open file <path> for writing. <reason>" with OK.
bool CheckFileWritable(std::u16string_view path, const void* owner = nullptr);
