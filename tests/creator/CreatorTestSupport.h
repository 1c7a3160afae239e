#pragma once
// A private settings store and IPC folder for each creator test.

#include "tests/support/ScopedTempFolder.h"

#include <string>

class CreatorTestEnvironment {
public:
    const ScopedTempFolder& Folder() const { return m_folder; }
    std::string ConfigFolder() const { return m_folder / "config"; }

private:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_config{"XDG_CONFIG_HOME", m_folder / "config"};
    ScopedEnvironment m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().string()};
    ScopedEnvironment m_temp{"TMPDIR", m_folder.Path().string()};
};
