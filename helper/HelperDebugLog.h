#pragma once
// The printer helper's diagnostic log: one line per call appended to "Virelot.log" in the
// user's cache folder (a fixed path in a shared folder would let another user plant or
// read it). The file is opened and closed for every line, so a crash loses nothing; the
// folder is never created, and a line that cannot be written is dropped without a word.

#include <string>

void HelperDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log file's path (UTF-8).
std::string GetHelperDebugLogPath();
