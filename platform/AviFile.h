// AVI files for the media player's AVI path: the file's facts, its first video and first
// audio stream, frame formats, frames decoded on demand and audio read by sample (block), in
// the manner of the old AVI file library; and a frame drawer that stretches the decoded frame
// into a drawing surface. Local files only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Negative results of the calls below (never -1, which the media player keeps for itself).
constexpr int kAviErrFileOpen = -2;     // missing, unreadable or not an AVI
constexpr int kAviErrNoVideo = -3;      // no "vids" stream
constexpr int kAviErrNoAudio = -4;      // no "auds" stream
constexpr int kAviErrFormat = -5;       // a stream format cannot be read
constexpr int kAviErrRead = -6;         // a frame or audio range cannot be read

// The file's facts (the 108-byte record of the old library).
struct AviFileInfo {
  uint32_t MaxBytesPerSec;
  uint32_t Flags;
  uint32_t Caps;
  uint32_t Streams;
  uint32_t SuggestedBufferSize;
  uint32_t Width;
  uint32_t Height;
  uint32_t Scale;
  uint32_t Rate;
  uint32_t Length;  // frames of the longest stream, in Scale/Rate units
  uint32_t EditCount;
  char FileType[64];
};
static_assert(sizeof(AviFileInfo) == 108);

// BITMAPINFOHEADER (40 bytes) of a video frame.
struct AviBitmapInfo {
  uint32_t Size;
  int32_t Width;
  int32_t Height;
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t Compression;
  uint32_t SizeImage;
  int32_t XPelsPerMeter;
  int32_t YPelsPerMeter;
  uint32_t ClrUsed;
  uint32_t ClrImportant;
};
static_assert(sizeof(AviBitmapInfo) == 40);

struct AviFileData;

class AviFile {
 public:
  AviFile();
  ~AviFile();
  AviFile(const AviFile&) = delete;
  AviFile& operator=(const AviFile&) = delete;

  // 0, or kAviErrFileOpen. Reads the whole index; the streams' packets stay in memory.
  int Open(std::string_view name);
  void Close();
  bool IsOpen() const;
  const AviFileInfo& Info() const;
  bool HasVideo() const;
  bool HasAudio() const;

  // Video, counted in frames.
  int VideoLength() const;
  // The frame's format; false for a frame outside the stream.
  bool ReadVideoFormat(int frame, AviBitmapInfo& out) const;
  // Reads and decodes the frame (decoding from the key frame before it when needed); the
  // frame's stored bytes go to buffer when it is given and large enough. Bytes of the stored
  // frame, or kAviErrRead.
  int ReadVideoFrame(int frame, void* buffer = nullptr, int size = 0);
  // The last decoded frame's number (-1 for none).
  int DecodedFrame() const;

  // Audio, counted in samples: one sample is one block of the format's block align.
  // WAVEFORMATEX plus its extra bytes.
  std::vector<uint8_t> AudioFormat() const;
  int AudioLength() const;
  // Bytes of one sample (0 when the format gives no block size).
  int AudioSampleSize() const;
  // Reads n samples from start into buffer (at most size bytes, whole samples); the samples
  // read, or kAviErrRead for a range outside the stream.
  int ReadAudio(int start, int n, void* buffer, int size, int* bytesRead = nullptr) const;

  // Stretches the last decoded frame into a 32-bit 0x00RRGGBB surface (row 0 at the top)
  // of the given size; false when no frame has been decoded.
  bool Draw(uint32_t* pixels, int width, int height, int stride) const;

 private:
  std::unique_ptr<AviFileData> d_;
};

}  // namespace platform
