/*
 * Carries one PDF job from its stored paths, settings and page range through a converter on the
 * stack of Run, then takes the converter's results back into the task.
 */
#include "engine/ConvertPdfTask.h"

#include "engine/DatalogicsPdfConverter.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"

ConvertPdfTask::ConvertPdfTask(std::u16string inputPath, std::u16string outputPath,
                               const ConversionSettings& settings, std::u16string rangeText, Receiver* receiver)
    : ConvertTask(std::move(inputPath), std::move(outputPath), receiver), m_settings(settings),
      m_rangeText(std::move(rangeText))
{
}

void ConvertPdfTask::Run()
{
    Send(0);
    Log("[convert pdf task]\ninputfile= %s\noutputfile= %s\noutputformat= %d", Utf16ToUtf8(m_inputPath).c_str(),
        Utf16ToUtf8(m_outputPath).c_str(), m_settings.m_outputFormat);
    DatalogicsPdfConverter converter(m_inputPath, m_outputPath, m_settings, GetReceiver(), m_rangeText);
    converter.Convert();
    // An exception from Convert skips these lines, so a failed first run keeps its planned path
    // and stays not done.
    m_outputPath = converter.GetOutputPath();
    m_losses = converter.GetLosses();
    m_done = true;
}
