#pragma once
// Provisioning of the OCR plug-in's language data for a user who has none: the plug-in
// itself is installed with the program, so what may be missing is data, never code.
//
// The data comes from an address configured in the settings (key
// "Software\Brenvik\Folvane\OCR": "DownloadAddress", an https:// base address;
// "DownloadSha256"; "DownloadSize"), or, without a complete one, from the OCR engine's
// own published English data at a fixed revision. Either way it is checked against the
// pinned size and SHA-256 digest and installed into the user's own data folder under the
// plug-in's work folder. Nothing downloaded is run.

#include "platform/http/WebDownload.h"

#include <cstdint>
#include <optional>
#include <string>

class Receiver;

struct OcrDownloadSource {
    std::string baseAddress;  // a configured server's address, the fixed paths appended; empty: none
    std::string sha256;       // 64 hex digits of the language-data file
    uint64_t size = 0;
    std::string dataAddress;  // the data file's full address; empty: the base address and its path

    // Where the data file is fetched.
    std::string DataAddress() const;
};

// The published English data of the OCR engine (tessdata_fast), pinned.
OcrDownloadSource PublishedOcrDownloadSource();

// The source configured in the settings when it is complete and https, else the
// published one.
OcrDownloadSource LoadOcrDownloadSource();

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
