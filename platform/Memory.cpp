#include "platform/Memory.h"

#include <new>
#include <stdexcept>
#include <vector>

namespace platform {

struct MemBlock {
  std::vector<uint8_t> data;
  int locks = 0;
};

HGLOBAL GlobalAlloc(unsigned /*flags*/, size_t size) {
  auto* b = new (std::nothrow) MemBlock;
  if (!b) return nullptr;
  try {
    b->data.assign(size, 0);
  } catch (const std::exception&) {  // bad_alloc, or length_error for a size past any vector
    delete b;
    return nullptr;
  }
  return b;
}

void* GlobalLock(HGLOBAL h) {
  if (!h) return nullptr;
  ++h->locks;
  // A block of size 0 still gives a distinct non-null address.
  return h->data.empty() ? static_cast<void*>(h) : h->data.data();
}

bool GlobalUnlock(HGLOBAL h) {
  if (!h || h->locks == 0) return false;
  --h->locks;
  return h->locks > 0;
}

size_t GlobalSize(HGLOBAL h) { return h ? h->data.size() : 0; }
int GlobalLockCount(HGLOBAL h) { return h ? h->locks : 0; }

HGLOBAL GlobalFree(HGLOBAL h) {
  delete h;
  return nullptr;
}

}  // namespace platform
