/*
 * Builds a whole AVI file in memory: the header list with one stream list per stream, the
 * interleaved frame and audio chunks, and an index gathered while those chunks are written. Chunk
 * sizes are not known in advance, so each chunk is opened with a zero size that is patched when it
 * is closed; nested chunks must be closed innermost first. The sizes and piece lengths computed at
 * the start of the build are shared by the headers and the chunk loop, so both must change
 * together.
 */
#include "tools/AviWriter.h"

#include <algorithm>

#include "platform/Reader.h"

namespace tools {

namespace {

// Opens a chunk (or a LIST with its type) and returns where its size goes.
size_t Open(platform::Writer& w, const char* id, const char* listType = nullptr) {
  w.FixedString(id, 4);
  size_t at = w.Pos();
  w.U32(0);
  if (listType) w.FixedString(listType, 4);
  return at;
}

// The size counts what follows the size field, including a list's type but not the chunk's own pad
// byte. Five data bytes give size 5 and one zero after them, which the enclosing list does count.
// Testing the file position works because the file and its chunks start at even positions.
void Close(platform::Writer& w, size_t at) {
  w.PatchU32(at, static_cast<uint32_t>(w.Pos() - at - 4));
  if (w.Pos() & 1) w.U8(0);
}

// Returns 0 when the field lies beyond the end, so an empty or short format block can be read
// without a check by the caller.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return b.size() >= at + 2 ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b.size() >= at + 4 ? static_cast<uint32_t>(Le16(b, at) | Le16(b, at + 2) << 16) : 0;
}

}  // namespace

uint32_t AviFrameColour(int frame) {
  // Frame 258 (0x102) gives 0x020140.
  return static_cast<uint32_t>((frame & 0xFF) << 16 | ((frame >> 8) & 0xFF) << 8 | 0x40);
}

std::vector<uint8_t> AviMovie::Build() const {
  const bool hasAudio = !audioFormat.empty();
  // DIB rows are padded to a multiple of 4 bytes: a width of 33 needs 99 bytes and takes 100.
  const uint32_t rowBytes = static_cast<uint32_t>((width * 3 + 3) & ~3);
  const uint32_t frameBytes = rowBytes * static_cast<uint32_t>(height);
  const uint32_t avg = Le32(audioFormat, 8);
  // At least 1, because the audio size is divided by it even when there is no format block.
  const uint32_t align = std::max<uint32_t>(1, Le16(audioFormat, 12));
  // Rounds down: 10 bytes in blocks of 4 make 2 blocks, and the last 2 bytes are not written.
  const uint32_t audioBlocks = static_cast<uint32_t>(audio.size() / align);
  const int videoFrames = hasVideo ? frames : 0;
  // Audio goes in pieces of whole blocks, one piece after each frame.
  const uint32_t blocksPerFrame =
      hasAudio ? std::max<uint32_t>(1, (audioBlocks + std::max(videoFrames, 1) - 1) / std::max(videoFrames, 1)) : 0;
  // The larger of a frame and a full audio piece, so a reader's buffer of this size holds either
  // chunk.
  const uint32_t suggested = std::max(frameBytes, blocksPerFrame * align);

  platform::Writer w;
  size_t riff = Open(w, "RIFF", "AVI ");
  size_t hdrl = Open(w, "LIST", "hdrl");
  size_t avih = Open(w, "avih");
  // Microseconds per frame, rounded down (15 fps gives 66666); fps must not be 0.
  w.U32(static_cast<uint32_t>(1000000 / fps));
  w.U32(frameBytes * static_cast<uint32_t>(fps) + avg);
  w.U32(0);
  w.U32(0x10 | 0x100);  // has an index, interleaved
  w.U32(static_cast<uint32_t>(videoFrames));
  w.U32(0);
  w.U32((hasVideo ? 1 : 0) + (hasAudio ? 1 : 0));
  w.U32(suggested);
  w.U32(static_cast<uint32_t>(width));
  w.U32(static_cast<uint32_t>(height));
  w.Zeros(16);
  Close(w, avih);

  if (hasVideo) {
    size_t strl = Open(w, "LIST", "strl");
    size_t strh = Open(w, "strh");
    w.FixedString("vids", 4);
    w.FixedString("DIB ", 4);
    w.U32(0);
    w.U16(0);
    w.U16(0);
    w.U32(0);
    w.U32(1);                                 // scale
    w.U32(static_cast<uint32_t>(fps));        // rate
    w.U32(0);                                 // start
    w.U32(static_cast<uint32_t>(frames));     // length
    w.U32(frameBytes);
    w.U32(0xFFFFFFFF);
    w.U32(0);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(width));
    w.U16(static_cast<uint16_t>(height));
    Close(w, strh);
    size_t strf = Open(w, "strf");
    w.U32(40);
    w.I32(width);
    // A positive height marks the rows as bottom-up, which the row order in the chunk loop must
    // match.
    w.I32(height);
    w.U16(1);
    w.U16(24);
    w.U32(0);  // BI_RGB
    w.U32(frameBytes);
    w.Zeros(16);
    Close(w, strf);
    Close(w, strl);
  }
  if (hasAudio) {
    size_t strl = Open(w, "LIST", "strl");
    size_t strh = Open(w, "strh");
    w.FixedString("auds", 4);
    w.U32(0);
    w.U32(0);
    w.U16(0);
    w.U16(0);
    w.U32(0);
    w.U32(align);  // scale: one sample is one block
    // Rate divided by scale is blocks per second: 176400 bytes per second in blocks of 4 give
    // 44100.
    w.U32(avg);    // rate: bytes per second
    w.U32(0);
    w.U32(audioBlocks);
    w.U32(blocksPerFrame * align);
    w.U32(0xFFFFFFFF);
    w.U32(align);
    w.Zeros(8);
    Close(w, strh);
    size_t strf = Open(w, "strf");
    w.Bytes(audioFormat.data(), audioFormat.size());
    Close(w, strf);
    Close(w, strl);
  }
  Close(w, hdrl);

  struct IndexEntry {
    const char* id;
    uint32_t offset, size;
  };
  std::vector<IndexEntry> index;
  size_t movi = Open(w, "LIST", "movi");
  const size_t moviBase = movi + 4;  // index offsets count from the "movi" type
  const char* audioId = hasVideo ? "01wb" : "00wb";
  uint32_t block = 0;
  // One buffer serves all frames; the row padding is never written to and stays zero.
  std::vector<uint8_t> pixels(frameBytes);
  for (int f = 0; f < std::max(videoFrames, hasAudio ? 1 : 0) || block < audioBlocks; ++f) {
    if (f < videoFrames) {
      for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + static_cast<size_t>(height - 1 - y) * rowBytes;  // bottom-up
        for (int x = 0; x < width; ++x) {
          uint32_t c = pixel ? pixel(f, x, y) : AviFrameColour(f);
          row[3 * x] = static_cast<uint8_t>(c);
          row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
        }
      }
      // Recorded before the chunk is opened, while the position is still that of its id; the first
      // chunk gets offset 4.
      index.push_back({"00db", static_cast<uint32_t>(w.Pos() - moviBase), frameBytes});
      size_t ck = Open(w, "00db");
      w.Bytes(pixels.data(), pixels.size());
      Close(w, ck);
    }
    if (hasAudio && block < audioBlocks) {
      // The piece length was rounded up, so audio can end before the video: 5 blocks over 4 frames
      // go out as 2, 2, 1 and none.
      uint32_t n = std::min(blocksPerFrame, audioBlocks - block);
      index.push_back({audioId, static_cast<uint32_t>(w.Pos() - moviBase), n * align});
      size_t ck = Open(w, audioId);
      w.Bytes(audio.data() + static_cast<size_t>(block) * align, static_cast<size_t>(n) * align);
      Close(w, ck);
      block += n;
    }
  }
  Close(w, movi);
  size_t idx1 = Open(w, "idx1");
  for (const IndexEntry& e : index) {
    w.FixedString(e.id, 4);
    w.U32(0x10);  // key frame
    w.U32(e.offset);
    w.U32(e.size);
  }
  Close(w, idx1);
  Close(w, riff);
  return w.Data();
}

bool AviMovie::Save(std::string_view name) const {
  platform::Writer w;
  std::vector<uint8_t> bytes = Build();
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(name);
}

}  // namespace tools
