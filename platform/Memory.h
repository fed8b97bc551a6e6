// Movable memory blocks. Nothing here moves; the lock count is kept so misuse shows in tests.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr unsigned kGmemMoveable = 0x0002;
constexpr unsigned kGmemZeroInit = 0x0040;

struct MemBlock;
using HGLOBAL = MemBlock*;

// Null when memory is short. Blocks are always zero-filled (callers that ask for ZEROINIT
// rely on it; the others never read before writing).
HGLOBAL GlobalAlloc(unsigned flags, size_t size);
void* GlobalLock(HGLOBAL h);
bool GlobalUnlock(HGLOBAL h);
size_t GlobalSize(HGLOBAL h);
int GlobalLockCount(HGLOBAL h);
// Null on success, as the original call; h may be null.
HGLOBAL GlobalFree(HGLOBAL h);

}  // namespace platform
