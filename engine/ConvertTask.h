#pragma once

#include "engine/Sender.h"

#include <string>
#include <vector>

// One file job: an input, the output it writes, and whether it finished. Base of the
// PDF conversion task and of the print task. Tasks are values: the lists copy them
// into vectors and a job's copy is owned by its worker thread.
class ConvertTask : public Sender {
public:
    ConvertTask(std::u16string inputPath, std::u16string outputPath, Receiver* receiver);
    ConvertTask(const ConvertTask&) = default;
    ConvertTask& operator=(const ConvertTask&) = default;

    // True when the UI should show an indeterminate animation instead of pages.
    virtual bool WantsMarquee() const { return false; }

    bool IsDone() const { return m_done; }
    const std::u16string& GetInputPath() const { return m_inputPath; }
    // After a run: the path really written (the image exports name their first file).
    const std::u16string& GetOutputPath() const { return m_outputPath; }
    // After a run that wrote its output: what the output could not carry over, one
    // line per kind of loss (empty when nothing was lost).
    const std::vector<std::string>& GetLosses() const { return m_losses; }

protected:
    std::u16string m_inputPath;
    std::u16string m_outputPath;
    bool m_done = false;
    std::vector<std::string> m_losses;
};
