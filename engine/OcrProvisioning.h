#pragma once
// Provisioning of the OCR plug-in's language data for a user who has none: the plug-in
// itself is installed with the program, so what may be missing is data, never code.
//
// The data comes only from an address configured in the settings (key
// "Software\Brenvik\Folvane\OCR": "DownloadAddress", an https:// base address;
// "DownloadSha256"; "DownloadSize"),
// is checked against the configured size and SHA-256 digest, and is installed into the
// user's own data folder under the plug-in's work folder. Nothing downloaded is run.

#include "platform/http/WebDownload.h"

#include <cstdint>
#include <optional>
#include <string>

class Receiver;

struct OcrDownloadSource {
    std::string baseAddress;  // the server's address; the fixed paths are appended
    std::string sha256;       // 64 hex digits of the language-data file
    uint64_t size = 0;
};

// The configured source; nothing when the settings name no complete, https source.
std::optional<OcrDownloadSource> LoadOcrDownloadSource();

class OcrProvisioning {
public:
    // workFolder: the plug-in's work folder ("BrenvikOCRHelper" in the application data).
    OcrProvisioning(std::string workFolder, Receiver* receiver) : m_workFolder(std::move(workFolder)), m_receiver(receiver) {}

    // True when the user's language data is in place.
    bool IsInstalled() const;

    // Asks the user (reason 0: a scanned document, else unrecognised characters), downloads
    // the data, checks it and installs it. Throws user_cancel_error when the user declines
    // or stops, std::runtime_error with the reason for every other failure; the partial
    // download is removed in every case.
    void Install(int reason, const OcrDownloadSource& source, const http::DownloadOptions& options = {});

private:
    void DownloadPing(const std::string& url, http::DownloadOptions options);
    void DownloadFile(const std::string& url, const std::string& path, http::DownloadOptions options);
    void SetStatus(unsigned stringId);

    std::string m_workFolder;
    Receiver* m_receiver;
};
