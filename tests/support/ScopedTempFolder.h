/*
 * Two scope guards for tests: one owns a directory on disk, the other a changed environment
 * variable. Each makes its change in the constructor and undoes it in the destructor, and copying
 * is deleted so that the undo runs once. Where a variable points into a folder, declare the folder
 * first, because destruction runs in reverse order.
 */
#pragma once
// A fresh private folder for one test, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class ScopedTempFolder {
public:
    ScopedTempFolder()
    {
        // mkdtemp writes the real name over the six X characters, so the pattern must be a
        // writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "folvane-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_path = pattern;
    }
    ~ScopedTempFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_hadOld = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_hadOld) {
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_old;
    // Separates a variable that was set to an empty string, which is put back, from one that was
    // unset.
    bool m_hadOld = false;
};
