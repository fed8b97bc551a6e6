// Image packs ("MBF0"): named pictures, each a bitmap record, and an optional unnamed base
// image, read whole or, for large packs, on demand through a four-slot cache.
// Included from Dibbox.h; include that header, not this one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDIBUnit;

struct tagMBFHEADER {
  char Magic[4] = {};
  int32_t Count = 0;        // entries, the base image not counted
  int32_t FirstRecord = 0;  // 32 + length of the name area
  uint32_t Flags = 0;       // bit 0: a base image comes first
  uint32_t TotalSize = 0;   // only compared with the on-demand threshold
  uint8_t Unused[12] = {};
};
static_assert(sizeof(tagMBFHEADER) == 32);

// One picture of a pack. Surfaces are shared: the pack holds one reference, and a caller that
// keeps a picture beyond the next lookup keeps the shared pointer, so an on-demand eviction
// (or deleting the pack) never frees a surface that is still drawn.
struct tagUNITCASH {
  std::shared_ptr<TDIBUnit> Unit;  // on demand: null while not loaded
  int UseCount = 0;  // on demand: 1 when loaded, +1 per later fetch while loaded; 0 after eviction
  int Index = 0;
  int64_t Offset = 0;  // absolute position of the record in the file; -1 when it cannot be found
  std::string Name;
};

class TMBF {
 public:
  static constexpr uint32_t kLazyThreshold = 4718592;  // 4.5 MiB

  std::vector<std::unique_ptr<tagUNITCASH>> Entries;
  TDIBUnit* Base = nullptr;  // owned; null when the pack has none; named ""
  std::string Tag;           // registry tag, "" when not registered
  std::string Path;          // the file the pack was read from, reopened on demand
  int CachedCount = 0;
  int Slots[4] = {-1, -1, -1, -1};
  bool Lazy = false;
  uint32_t LazyThreshold = kLazyThreshold;
  // Read whole whatever the stated size: for users that keep pointers to every picture.
  bool WholeOnly = false;

  TMBF() = default;
  ~TMBF();
  TMBF(const TMBF&) = delete;
  TMBF& operator=(const TMBF&) = delete;

  // Reads the pack at the handle's position and closes the handle. path names the file the
  // handle reads (the archive for a pack inside it). A wrong magic or a malformed header or
  // name area leaves the pack empty.
  void Load(const std::string& path, int handle);
  int GetCount() const { return static_cast<int>(Entries.size()); }
  // The entry's surface, fetched on demand; null out of range. Keep the shared pointer, not
  // the raw one, across later lookups.
  std::shared_ptr<TDIBUnit> GetUnit(int index);
  // The first entry whose name equals name byte for byte; null when none.
  std::shared_ptr<TDIBUnit> FindUnit(std::string_view name);
  std::shared_ptr<TDIBUnit> FetchUnit(int index, tagUNITCASH* entry);

 private:
  void Clear();
};
