/*
 * Drives a job list through its four passes with one state per task, so that a task is asked about
 * at most once and run at most once.
 */
#include "engine/TaskListPasses.h"

#include "foundation/TextConversions.h"

#include <filesystem>
#include <vector>

namespace {

enum class TaskState { Untested, Accepted, Refused, Done };

} // namespace

bool OutputFileExists(const std::u16string& path)
{
    // With an error code, exists reports a failure here instead of throwing, and the result is
    // then false.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(std::filesystem::path(Utf16ToUtf8(path)), error);
}

void RunTaskListPasses(size_t taskCount, const TaskListSteps& steps)
{
    std::vector<TaskState> states(taskCount, TaskState::Untested);
    auto ask = [&](size_t i) { states[i] = steps.confirmOverwrite(i) ? TaskState::Accepted : TaskState::Refused; };
    auto run = [&](size_t i) {
        steps.run(i);
        states[i] = TaskState::Done;
    };
    for (size_t i = 0; i < taskCount; ++i)
        if (OutputFileExists(steps.outputPath(i)))
            ask(i);
    // The file is looked for again right before each untested task, since an earlier task in this
    // loop may just have written it.
    for (size_t i = 0; i < taskCount; ++i)
        if (states[i] == TaskState::Accepted
            || (states[i] == TaskState::Untested && !OutputFileExists(steps.outputPath(i))))
            run(i);
    for (size_t i = 0; i < taskCount; ++i)
        if (states[i] == TaskState::Untested)
            ask(i);
    for (size_t i = 0; i < taskCount; ++i)
        if (states[i] == TaskState::Accepted)
            run(i);
}
