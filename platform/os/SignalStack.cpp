#include "platform/os/SignalStack.h"

#include <algorithm>
#include <csignal>
#include <vector>

namespace os {

namespace {

// One thread's alternate signal stack. Switched off before its memory goes with the thread.
class ThreadSignalStack {
public:
    ThreadSignalStack() : m_memory(std::max<size_t>(SIGSTKSZ, 256 * 1024))
    {
        stack_t stack {};
        stack.ss_sp = m_memory.data();
        stack.ss_size = m_memory.size();
        ::sigaltstack(&stack, nullptr);
    }
    ~ThreadSignalStack()
    {
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    std::vector<char> m_memory;
};

} // namespace

void UseAlternateSignalStack()
{
    thread_local ThreadSignalStack stack;
}

} // namespace os
