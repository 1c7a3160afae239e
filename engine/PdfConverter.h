#pragma once

#include "engine/ConversionSettings.h"
#include "engine/Sender.h"

#include <string>

// Base of the converters a ConvertPdfTask runs: the input, the output it writes and
// the task's copy of the settings.
class PdfConverter : public Sender {
public:
    PdfConverter(std::u16string inputPath, std::u16string outputPath, const ConversionSettings& settings,
                 Receiver* receiver)
        : Sender(receiver), m_inputPath(std::move(inputPath)), m_outputPath(std::move(outputPath)),
          m_settings(settings)
    {
    }

    const std::u16string& GetInputPath() const { return m_inputPath; }
    // The image exports replace it with the first file they really wrote.
    const std::u16string& GetOutputPath() const { return m_outputPath; }

protected:
    std::u16string m_inputPath;
    std::u16string m_outputPath;
    ConversionSettings m_settings;
};
