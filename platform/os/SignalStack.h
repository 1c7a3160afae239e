#pragma once
// The calling thread's own alternate signal stack, so that a fatal signal on it (a stack
// overflow above all) can still run its handler. Every thread the program starts takes
// one when it starts; the stack is switched off and freed when the thread ends.

namespace os {

void UseAlternateSignalStack();

} // namespace os
