#pragma once
// The passes of a job list (PDF conversions or PDF creations) over its tasks, in list
// order:
//   1. ask before replacing each output that exists;
//   2. run the accepted tasks and those whose output still does not exist;
//   3. ask for outputs that appeared meanwhile (an earlier task of the list wrote them);
//   4. run the tasks accepted in pass 3.
// A user_cancel_error from a task leaves at once; the caller ends the list.

#include <cstddef>
#include <functional>
#include <string>

struct TaskListSteps {
    std::function<std::u16string(size_t)> outputPath;
    std::function<bool(size_t)> confirmOverwrite;
    std::function<void(size_t)> run;
};

void RunTaskListPasses(size_t taskCount, const TaskListSteps& steps);

// True when the path names an existing file or folder.
bool OutputFileExists(const std::u16string& path);
