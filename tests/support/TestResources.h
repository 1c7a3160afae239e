#pragma once
// What a test needs from outside the repository: independent readers on PATH and the
// developer corpus beside the clone. On a developer's machine a missing one skips the
// test; under FOLVANE_REQUIRE_TOOLS (set by the CI run) it fails it, so a gap in the
// machine's setup can never pass as a green suite.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace folvane::testing {

inline bool ToolsRequired()
{
    const char* value = std::getenv("FOLVANE_REQUIRE_TOOLS");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// True when an executable of this name is on PATH (or the name is an executable path).
inline bool HaveProgram(std::string_view name)
{
    if (name.find('/') != std::string_view::npos)
        return ::access(std::string(name).c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && ::access((std::string(folder) + "/" + std::string(name)).c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

// The developer corpus: FOLVANE_CORPUS_DIR when set, else ../shared/corpus-dev beside the
// source tree, as CI lays it out (or beside the repository a clone elsewhere was made
// from). Empty when neither exists.
inline std::filesystem::path CorpusDir()
{
    const char* env = std::getenv("FOLVANE_CORPUS_DIR");
    const std::filesystem::path dir = env != nullptr && *env != '\0'
                                          ? std::filesystem::path(env)
                                          : std::filesystem::path(FOLVANE_CORPUS_BESIDE);
    std::error_code error;
    return std::filesystem::is_directory(dir, error) ? dir.lexically_normal() : std::filesystem::path();
}

}  // namespace folvane::testing

// Skips the test on a developer's machine, fails it under FOLVANE_REQUIRE_TOOLS. Use it
// where GTEST_SKIP would stand, for a missing reader or corpus only.
#define FOLVANE_SKIP_UNLESS_REQUIRED(message)                                         \
    do {                                                                              \
        if (::folvane::testing::ToolsRequired())                                      \
            FAIL() << message << " (required: FOLVANE_REQUIRE_TOOLS is set)";         \
        GTEST_SKIP() << message;                                                      \
    } while (false)
