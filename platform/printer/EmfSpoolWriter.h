#pragma once
// Writes a print job as an EMF spool file (MS-EMFSPOOL): a header record with the
// document name, then EMRI_DEVMODE records (the device mode in force) and one
// EMRI_METAFILE_DATA record per page, each record as type, data size and data.
//
// The file is created new (never over an existing one) with mode 0600. A writer that is
// destroyed without Close removes its file.

#include "platform/printer/DevMode.h"

#include <cstdint>
#include <span>
#include <string>

namespace printer {

constexpr uint32_t EMRI_DEVMODE = 3;
constexpr uint32_t EMRI_METAFILE_DATA = 12;

class EmfSpoolWriter {
public:
    // Creates the file; throws std::runtime_error when it cannot.
    EmfSpoolWriter(const std::string& path, std::u16string_view documentName);
    ~EmfSpoolWriter();
    EmfSpoolWriter(const EmfSpoolWriter&) = delete;
    EmfSpoolWriter& operator=(const EmfSpoolWriter&) = delete;

    void WriteDevMode(const DevMode& devMode);
    void WritePage(std::span<const uint8_t> emf);
    // Finishes the file; throws std::runtime_error when it could not be written whole.
    void Close();

    const std::string& GetPath() const { return m_path; }

private:
    void WriteRecord(uint32_t type, std::span<const uint8_t> data);
    void WriteAll(std::span<const uint8_t> bytes);

    std::string m_path;
    int m_fd = -1;
    bool m_failed = false;
};

} // namespace printer
