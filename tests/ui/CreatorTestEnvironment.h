#pragma once
// Environment of the PDF-creation window tests: private pipes, temporary folder and
// settings store, so print jobs of parallel tests never meet.

#include "tests/engine/EngineTestSupport.h"

#include <cstdlib>
#include <optional>
#include <string>

// Sets an environment variable for the life of the object.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentValue()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A private settings store, IPC folder and temporary folder.
class CreatorTestEnvironment {
public:
    const ScopedTempFolder& Folder() const { return m_folder; }

private:
    ScopedTempFolder m_folder;
    EnvironmentValue m_config{"XDG_CONFIG_HOME", (m_folder.Path() / "config").string()};
    EnvironmentValue m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().string()};
    EnvironmentValue m_temp{"TMPDIR", m_folder.Path().string()};
};
