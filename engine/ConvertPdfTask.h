#pragma once

#include "engine/ConversionSettings.h"
#include "engine/ConvertTask.h"

#include <string>

// Converts one PDF file with its own copy of the settings, taken when the task was
// built, so a running job never reads the window's record.
class ConvertPdfTask : public ConvertTask {
public:
    ConvertPdfTask(std::u16string inputPath, std::u16string outputPath, const ConversionSettings& settings,
                   std::u16string rangeText, Receiver* receiver);

    // Announces the task, converts, and records the written path and the done flag.
    // Failures propagate (std::runtime_error with the user's message, or
    // user_cancel_error); the list reports them.
    void Run();

    const ConversionSettings& GetSettings() const { return m_settings; }
    // Empty means all pages.
    const std::u16string& GetRangeText() const { return m_rangeText; }

private:
    ConversionSettings m_settings;
    std::u16string m_rangeText;
};
