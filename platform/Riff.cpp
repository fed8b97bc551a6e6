/*
 * Finds chunks in a RIFF file with the file position as its only cursor. The descend calls read a
 * header there, compare it, and either stop inside the chunk or jump to its end and try again. A
 * failed scan does not put the position back, so callers seek before searching anew.
 */
#include "platform/Riff.h"

#include "platform/Files.h"
#include "platform/Reader.h"

namespace platform {

namespace {
constexpr uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = FourCC('L', 'I', 'S', 'T');
}  // namespace

bool RiffFile::Open(std::string_view name) {
  Close();
  handle_ = FileOpen(name, fmOpenRead);
  if (handle_ < 0) return false;
  size_ = FileSizeOf(handle_);
  if (size_ < 0) {
    Close();
    return false;
  }
  return true;
}

void RiffFile::Close() {
  if (handle_ >= 0) FileClose(handle_);
  handle_ = -1;
  size_ = 0;
}

int64_t RiffFile::Seek(int64_t offset) {
  if (handle_ < 0 || offset < 0) return -1;
  return FileSeek(handle_, offset, soBeginning);
}

int64_t RiffFile::Tell() const { return handle_ >= 0 ? FileTell(handle_) : -1; }

bool RiffFile::Header(RiffChunk* out) {
  int64_t at = Tell();
  if (at < 0 || at + 8 > size_) return false;
  // Twelve bytes cover id, size and form type. Near the end of the file only eight may remain; the
  // header still counts, with form type 0.
  Reader r = Reader::FromFile(handle_, 12);
  out->Id = r.U32();
  out->Size = r.U32();
  if (r.Failed()) return false;
  out->DataOffset = at + 8;
  out->FormType = 0;
  if (out->Id == kRiff || out->Id == kList) {
    uint32_t type = r.U32();
    out->FormType = r.Failed() ? 0 : type;
  }
  // The reader moved the file position; callers seek from the chunk's offsets.
  return true;
}

bool RiffFile::DescendRiff(uint32_t formType, RiffChunk* out) {
  if (handle_ < 0 || !out) return false;
  for (;;) {
    RiffChunk c;
    if (!Header(&c)) return false;
    // The size test keeps a cut-off form type, reported as 0, from matching a request for 0.
    if (c.Id == kRiff && c.FormType == formType && c.DataOffset + 4 <= size_) {
      if (Seek(c.DataOffset + 4) < 0) return false;
      *out = c;
      return true;
    }
    // End includes the pad byte: data at 8 with size 5 ends at 14. It lies at least eight bytes
    // past the header's start, so the scan always moves forward.
    if (c.End() > size_ || Seek(c.End()) < 0) return false;
  }
}

bool RiffFile::DescendChunk(const RiffChunk& parent, uint32_t id, RiffChunk* out) {
  if (handle_ < 0 || !out) return false;
  const int64_t parentEnd = parent.DataOffset + parent.Size;
  for (;;) {
    int64_t at = Tell();
    if (at < 0 || at + 8 > parentEnd) return false;
    RiffChunk c;
    if (!Header(&c)) return false;
    if (c.Id == id) {
      if (Seek(c.DataOffset) < 0) return false;
      *out = c;
      return true;
    }
    if (c.End() > size_ || Seek(c.End()) < 0) return false;
  }
}

bool RiffFile::Ascend(const RiffChunk& chunk) {
  if (handle_ < 0) return false;
  int64_t end = chunk.End();
  // A chunk that claims more data than the file holds is left at the end of the file.
  if (end > size_) end = size_;
  return Seek(end) >= 0;
}

int RiffFile::Read(void* buffer, int count) {
  if (handle_ < 0 || count < 0) return -1;
  return FileRead(handle_, buffer, count);
}

}  // namespace platform
