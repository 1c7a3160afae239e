#pragma once

// Writer calls in a random order, nesting broken on purpose, for the tests that check a
// writer neither fails nor writes a damaged file whatever the engine sends.

#include "writers/MSWordWriter.h"

namespace writertest {

// 400 calls drawn from seed, within one Open and Close the caller makes.
void RandomCalls(MSWordWriter& w, unsigned seed);

}  // namespace writertest
