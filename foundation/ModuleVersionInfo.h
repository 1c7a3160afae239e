#pragma once
// What the crash report says about the version of a loaded module (the program or a
// shared library), in this system's terms: a module installed by the package manager is
// described by its package (maintainer, package name, first line of the description,
// the package version as numbers); a module of this product (one in the program's folder)
// by the product's own name and version.
//
// Everything here is async-signal-safe: only open, read, close and getdents64 on fixed
// buffers, no allocation, so the crash handler can use it. Each text is kept up to 519
// characters, empty when unknown.

#include <cstddef>
#include <cstdint>

class ModuleVersionInfo {
public:
    static constexpr size_t kTextSize = 520;
    static constexpr size_t kMaxModules = 128;

    ModuleVersionInfo() = default;
    // Looks the module up. `ownFolder` (may be null) is the program's folder: a module in it
    // is this product's.
    explicit ModuleVersionInfo(const char* path, const char* ownFolder = nullptr);

    // Looks up several modules at once (one pass over the package lists for all of them,
    // which the crash report needs with its dozens of libraries).
    static void LookUp(const char* const* paths, ModuleVersionInfo* infos, size_t count, const char* ownFolder);

    bool HasVersionInfo() const { return m_found; }
    const char* GetCompanyName() const { return m_company; }
    const char* GetProductName() const { return m_product; }
    const char* GetFileDescription() const { return m_description; }
    // Four 16-bit parts, most significant first (like a version resource's fixed info).
    const uint16_t* GetFileVersion() const { return m_fileVersion; }
    const uint16_t* GetProductVersion() const { return m_productVersion; }

private:
    void SetOwn();
    void SetVersion(const char* text, size_t length);

    bool m_found = false;
    char m_company[kTextSize] = {};
    char m_product[kTextSize] = {};
    char m_description[kTextSize] = {};
    uint16_t m_fileVersion[4] = {};
    uint16_t m_productVersion[4] = {};
};

