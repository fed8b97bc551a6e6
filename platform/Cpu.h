// The processor test for the vector cross-fade (SSE2 stands in for MMX).
#pragma once

namespace platform {

// 1 when the vector blend can run, 0 otherwise.
int CheckMMX();
// Tests force the answer: -1 restores the real test, 0 or 1 force it.
void ForceMMX(int answer);

}  // namespace platform
