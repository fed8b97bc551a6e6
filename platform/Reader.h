// One bounded little-endian reader for every file format, and its twin writer.
// A short or out-of-range read sets Failed(), which stays set; values read after that are 0.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Reader {
 public:
  // Over a memory block that outlives the reader.
  Reader(const void* data, size_t size);
  // Over an open file handle, from its current position up to limit bytes (or to the end of
  // the file when limit < 0). The handle is not closed by the reader.
  static Reader FromFile(int handle, int64_t limit = -1);

  bool Failed() const { return failed_; }
  bool Ok() const { return !failed_; }
  void Fail() { failed_ = true; }
  size_t Pos() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  bool AtEnd() const { return pos_ >= size_; }

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int8_t I8() { return static_cast<int8_t>(U8()); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // Copies n bytes; on failure the destination is zero-filled.
  bool Bytes(void* dst, size_t n);
  std::vector<uint8_t> Bytes(size_t n);
  // A field of n bytes holding a string that ends at its first NUL.
  std::string FixedString(size_t n);
  // A zero-terminated string of at most max bytes before its NUL; fails when no NUL comes in time.
  std::string CString(size_t max);
  bool Skip(size_t n);
  bool Seek(size_t pos);
  // A pointer to the next n bytes, advancing past them; null and Failed() when they are not
  // all there. For a file reader the pointer lives until the next read.
  const uint8_t* Take(size_t n);
  // A reader over the next n bytes, advancing past them (it owns a copy for file readers).
  Reader Sub(size_t n);

 private:
  Reader() = default;
  bool Need(size_t n);
  const uint8_t* data_ = nullptr;  // memory mode
  int handle_ = -1;                 // file mode
  int64_t base_ = 0;                // file position of offset 0
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> scratch_;
  std::shared_ptr<std::vector<uint8_t>> owned_;
};

class Writer {
 public:
  void U8(uint8_t v) { buf_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(const void* p, size_t n);
  void Bytes(std::string_view s) { Bytes(s.data(), s.size()); }
  // Writes s padded with NULs (or cut) to exactly n bytes.
  void FixedString(std::string_view s, size_t n);
  // Writes s and a NUL.
  void CString(std::string_view s);
  void Zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  void PatchU32(size_t at, uint32_t v);
  void PatchU16(size_t at, uint16_t v);
  size_t Pos() const { return buf_.size(); }
  const std::vector<uint8_t>& Data() const { return buf_; }
  std::vector<uint8_t>& Data() { return buf_; }
  // Writes the whole buffer to a new file (CP932 name); false on any failure.
  bool SaveToFile(std::string_view name) const;

 private:
  std::vector<uint8_t> buf_;
};

}  // namespace platform
