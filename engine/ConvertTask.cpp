/*
 * Stores a job's paths and logs them from the members, since the parameters have been moved from
 * by then.
 */
#include "engine/ConvertTask.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"

ConvertTask::ConvertTask(std::u16string inputPath, std::u16string outputPath, Receiver* receiver)
    : Sender(receiver), m_inputPath(std::move(inputPath)), m_outputPath(std::move(outputPath))
{
    Log("[convert] input file=%s", Utf16ToUtf8(m_inputPath).c_str());
    Log("[convert] output file=%s", Utf16ToUtf8(m_outputPath).c_str());
}
