// RIFF chunks in a file, read the way the game's multimedia file calls read them: descend
// into a chunk found by scanning forward, ascend past its end (and its pad byte), and read
// bounded only by the end of the file. A RIFF image may start at any byte offset.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

struct RiffChunk {
  uint32_t Id = 0;
  uint32_t Size = 0;        // bytes of data, not counting the pad byte
  uint32_t FormType = 0;    // for "RIFF" and "LIST" chunks
  int64_t DataOffset = 0;   // file offset of the data (of the form type for RIFF and LIST)
  int64_t End() const { return DataOffset + Size + (Size & 1); }
};

class RiffFile {
 public:
  RiffFile() = default;
  RiffFile(const RiffFile&) = delete;
  RiffFile& operator=(const RiffFile&) = delete;
  ~RiffFile() { Close(); }

  bool Open(std::string_view name);
  void Close();
  bool IsOpen() const { return handle_ >= 0; }
  // From the start of the file; the new position, or -1.
  int64_t Seek(int64_t offset);
  int64_t Tell() const;

  // Scans from the current position, chunk header by chunk header (skipping each chunk's
  // data and pad byte), for a "RIFF" chunk of the form type, up to the end of the file.
  // Leaves the position after the form type.
  bool DescendRiff(uint32_t formType, RiffChunk* out);
  // Scans from the current position to the end of the parent for a chunk with the id;
  // leaves the position at its data. A chunk before the current position is not found.
  bool DescendChunk(const RiffChunk& parent, uint32_t id, RiffChunk* out);
  // Moves past the end of the chunk and its pad byte.
  bool Ascend(const RiffChunk& chunk);
  // Bytes read, bounded by the end of the file and not by any chunk; -1 on error.
  int Read(void* buffer, int count);

 private:
  bool Header(RiffChunk* out);
  int handle_ = -1;
  int64_t size_ = 0;
};

}  // namespace platform
