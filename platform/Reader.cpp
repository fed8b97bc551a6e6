/*
 * Decodes little-endian data from memory or an open file, and builds such data in a byte buffer.
 * Typed reads go through Take, which asks Need for a bounds check, fetches the bytes and moves the
 * offset. A failure is remembered, so a caller can read a whole record and test once at the end.
 */
#include "platform/Reader.h"

#include <cstring>

#include "platform/Files.h"

namespace platform {

Reader::Reader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

// Offsets count from the handle's position at this call. With 100 bytes in the file and the
// position at 40, limit 12 gives 12 bytes and limit 80 gives 60. A position past the end gives an
// empty reader, not a failed one.
Reader Reader::FromFile(int handle, int64_t limit) {
  Reader r;
  r.handle_ = handle;
  int64_t start = FileTell(handle);
  int64_t end = FileSizeOf(handle);
  if (start < 0 || end < 0) {
    r.failed_ = true;
    return r;
  }
  r.base_ = start;
  int64_t avail = end > start ? end - start : 0;
  r.size_ = static_cast<size_t>(limit >= 0 && limit < avail ? limit : avail);
  return r;
}

bool Reader::Need(size_t n) {
  // Testing n > size_ first keeps size_ - n from wrapping, and pos_ + n, which could overflow, is
  // never formed. With size 10 and offset 8, n = 2 passes and n = 3 fails, since 8 > 7.
  if (failed_ || n > size_ || pos_ > size_ - n) {
    failed_ = true;
    return false;
  }
  return true;
}

const uint8_t* Reader::Take(size_t n) {
  if (!Need(n)) return nullptr;
  // Nothing to read still succeeds, with a pointer that is not null (memory or file, even
  // over an empty block), so an empty field or block is not taken for a failed read.
  static const uint8_t kNothing = 0;
  if (n == 0) return data_ ? data_ + pos_ : &kNothing;
  const uint8_t* p;
  if (data_ || handle_ < 0) {
    p = data_ + pos_;
  } else {
    scratch_.resize(n);
    // Seeking before each read makes it harmless if other code moved the handle. On failure pos_
    // stays where it was.
    if (FileSeek(handle_, base_ + static_cast<int64_t>(pos_), soBeginning) < 0 ||
        FileRead(handle_, scratch_.data(), static_cast<int>(n)) != static_cast<int>(n)) {
      failed_ = true;
      return nullptr;
    }
    p = scratch_.data();
  }
  pos_ += n;
  return p;
}

uint8_t Reader::U8() {
  const uint8_t* p = Take(1);
  return p ? p[0] : 0;
}

uint16_t Reader::U16() {
  const uint8_t* p = Take(2);
  return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
}

uint32_t Reader::U32() {
  const uint8_t* p = Take(4);
  // Each byte is widened before its shift, because 0x80 or more shifted by 24 does not fit a
  // signed int.
  return p ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24
           : 0;
}

bool Reader::Bytes(void* dst, size_t n) {
  const uint8_t* p = Take(n);
  if (!p) {
    if (n) std::memset(dst, 0, n);
    return false;
  }
  if (n) std::memcpy(dst, p, n);
  return true;
}

std::vector<uint8_t> Reader::Bytes(size_t n) {
  const uint8_t* p = Take(n);
  if (!p) return {};
  return std::vector<uint8_t>(p, p + n);
}

std::string Reader::FixedString(size_t n) {
  const uint8_t* p = Take(n);
  if (!p) return {};
  // The whole field has been consumed by now, wherever its NUL stands; without a NUL all n bytes
  // are the string.
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

std::string Reader::CString(size_t max) {
  std::string s;
  while (!failed_) {
    uint8_t c = U8();
    if (failed_) break;
    if (c == 0) return s;
    // Tested after the NUL, so with max 3 "abc" and its NUL pass, while a fourth character fails.
    if (s.size() >= max) {
      failed_ = true;
      break;
    }
    s.push_back(static_cast<char>(c));
  }
  return {};
}

bool Reader::Skip(size_t n) {
  if (!Need(n)) return false;
  pos_ += n;
  return true;
}

bool Reader::Seek(size_t pos) {
  if (failed_ || pos > size_) {
    failed_ = true;
    return false;
  }
  pos_ = pos;
  return true;
}

Reader Reader::Sub(size_t n) {
  if (!Need(n)) {
    Reader bad;
    bad.failed_ = true;
    return bad;
  }
  if (data_ || handle_ < 0 || n == 0) {
    Reader r(data_ ? data_ + pos_ : nullptr, n);
    pos_ += n;
    return r;
  }
  auto buf = std::make_shared<std::vector<uint8_t>>(n);
  if (!Bytes(buf->data(), n)) {
    Reader bad;
    bad.failed_ = true;
    return bad;
  }
  Reader r(buf->data(), n);
  // Shared ownership keeps data_ valid in copies of this reader too. Bytes has already advanced
  // pos_.
  r.owned_ = std::move(buf);
  return r;
}

void Writer::U16(uint16_t v) {
  buf_.push_back(static_cast<uint8_t>(v));
  buf_.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::Bytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  buf_.insert(buf_.end(), b, b + n);
}

void Writer::FixedString(std::string_view s, size_t n) {
  // A string of n bytes or more fills the field and leaves no NUL.
  size_t k = s.size() < n ? s.size() : n;
  Bytes(s.data(), k);
  Zeros(n - k);
}

void Writer::CString(std::string_view s) {
  Bytes(s);
  U8(0);
}

void Writer::PatchU32(size_t at, uint32_t v) {
  // at() throws for bytes not yet written, so the field must be reserved first.
  for (int i = 0; i < 4; ++i) buf_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

void Writer::PatchU16(size_t at, uint16_t v) {
  buf_.at(at) = static_cast<uint8_t>(v);
  buf_.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

bool Writer::SaveToFile(std::string_view name) const {
  int h = FileCreate(name);
  if (h < 0) return false;
  bool ok = FileWrite(h, buf_.data(), static_cast<int>(buf_.size())) == static_cast<int>(buf_.size());
  FileClose(h);
  return ok;
}

}  // namespace platform
