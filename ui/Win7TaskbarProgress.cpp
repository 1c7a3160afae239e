/*
 * Both calls ignore their arguments, so even a null window is accepted.
 */
#include "ui/Win7TaskbarProgress.h"

void Win7TaskbarProgress::SetProgressState(const void*, State) {}

void Win7TaskbarProgress::SetProgressValue(const void*, long long, long long) {}
