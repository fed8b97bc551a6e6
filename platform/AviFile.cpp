/*
 * Loads an AVI file whole into memory through FFmpeg and answers later queries from there. Open
 * demuxes every packet of the first video and first audio stream, fills the facts record and
 * closes the file. ReadVideoFrame creates the decoder on first use and decodes stored packets up
 * to the frame asked for; the picture stays in the shared state, where Draw scales it into the
 * caller's surface, so Draw needs a successful ReadVideoFrame first. Audio is not decoded:
 * ReadAudio copies stored blocks. Close, or another Open, drops all of it.
 */
#include "platform/AviFile.h"

#include <algorithm>
#include <cstring>

#include "platform/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace platform {

struct AviFileData {
  AviFileInfo info{};
  bool open = false;
  // video
  bool hasVideo = false;
  // An own copy, because Open closes the demuxer that the stream's parameters belong to.
  AVCodecParameters* videoPar = nullptr;
  std::vector<std::vector<uint8_t>> frames;
  // Parallel to frames: one key-frame flag for each stored packet.
  std::vector<bool> keys;
  AVCodecContext* decoder = nullptr;
  AVFrame* picture = nullptr;
  // Number of the frame held in picture; -1 before the first decode and after a failed one.
  int decoded = -1;
  // Mutable because Draw is const yet replaces this cached scaler when the sizes or the pixel
  // format change.
  mutable SwsContext* sws = nullptr;
  // audio
  bool hasAudio = false;
  std::vector<uint8_t> audioFormat;
  std::vector<uint8_t> audio;
  int sampleSize = 0;

  // The FFmpeg objects are freed by hand before the assignment, which only overwrites the raw
  // pointers and would leak them.
  void Reset() {
    if (sws) sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&picture);
    avcodec_free_context(&decoder);
    avcodec_parameters_free(&videoPar);
    *this = AviFileData{};
  }
};

namespace {

// Low byte first, as RIFF stores numbers; bits above the lowest 16 are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// WAVEFORMATEX and its extra bytes, rebuilt from what the demuxer read out of "strf".
std::vector<uint8_t> WaveFormatOf(const AVCodecParameters* p) {
  std::vector<uint8_t> f;
  const int channels = p->ch_layout.nb_channels;
  Put16(f, p->codec_tag);
  Put16(f, static_cast<uint32_t>(channels));
  Put32(f, static_cast<uint32_t>(p->sample_rate));
  Put32(f, static_cast<uint32_t>(p->bit_rate / 8));
  Put16(f, static_cast<uint32_t>(p->block_align));
  Put16(f, static_cast<uint32_t>(p->bits_per_coded_sample));
  // The last field of the fixed 18 bytes counts the extra bytes behind them: with 32 extra bytes
  // the result is 50 bytes long.
  Put16(f, static_cast<uint32_t>(p->extradata_size));
  if (p->extradata_size > 0) f.insert(f.end(), p->extradata, p->extradata + p->extradata_size);
  return f;
}

}  // namespace

AviFile::AviFile() : d_(std::make_unique<AviFileData>()) {}
AviFile::~AviFile() { Close(); }
void AviFile::Close() { d_->Reset(); }
bool AviFile::IsOpen() const { return d_->open; }
const AviFileInfo& AviFile::Info() const { return d_->info; }
bool AviFile::HasVideo() const { return d_->hasVideo; }
bool AviFile::HasAudio() const { return d_->hasAudio; }
int AviFile::VideoLength() const { return static_cast<int>(d_->frames.size()); }
int AviFile::DecodedFrame() const { return d_->decoded; }
std::vector<uint8_t> AviFile::AudioFormat() const { return d_->audioFormat; }
int AviFile::AudioSampleSize() const { return d_->sampleSize; }
int AviFile::AudioLength() const {
  return d_->sampleSize > 0 ? static_cast<int>(d_->audio.size() / static_cast<size_t>(d_->sampleSize)) : 0;
}

int AviFile::Open(std::string_view name) {
  Close();
  AviFileData& d = *d_;
  // The level is only ever lowered here, so a quieter one, such as the converter in Codecs.cpp
  // sets, stays in force.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  // Only the local file protocol: a name never reaches the network or another protocol.
  std::string url = "file:" + ResolvePath(name);
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  AVFormatContext* fmt = nullptr;
  int rc = avformat_open_input(&fmt, url.c_str(), av_find_input_format("avi"), &opts);
  av_dict_free(&opts);
  // A failed avformat_open_input has already freed the context; from here on every exit must close
  // it.
  if (rc < 0) return kAviErrFileOpen;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    avformat_close_input(&fmt);
    return kAviErrFileOpen;
  }
  // -1 stands for no such stream and equals no packet's stream index, so the loop below stores
  // nothing for it.
  int video = -1, audio = -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    AVMediaType t = fmt->streams[i]->codecpar->codec_type;
    if (t == AVMEDIA_TYPE_VIDEO && video < 0) video = static_cast<int>(i);
    if (t == AVMEDIA_TYPE_AUDIO && audio < 0) audio = static_cast<int>(i);
  }
  AVPacket* pkt = av_packet_alloc();
  // Taken over the packets of all streams, including those that are not stored.
  uint32_t largest = 0;
  while (av_read_frame(fmt, pkt) >= 0) {
    largest = std::max(largest, static_cast<uint32_t>(pkt->size));
    if (pkt->stream_index == video) {
      d.frames.emplace_back(pkt->data, pkt->data + pkt->size);
      d.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
    } else if (pkt->stream_index == audio) {
      d.audio.insert(d.audio.end(), pkt->data, pkt->data + pkt->size);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);

  AviFileInfo& info = d.info;
  info.Streams = fmt->nb_streams;
  // Rounded up to a multiple of 4096: a largest packet of 5000 bytes gives 8192.
  info.SuggestedBufferSize = (largest + 4095) & ~4095u;
  info.MaxBytesPerSec = static_cast<uint32_t>(std::max<int64_t>(0, fmt->bit_rate / 8));
  // The record is zeroed by Close, so the byte that strncpy leaves alone ends the string.
  std::strncpy(info.FileType, "AVI", sizeof info.FileType - 1);
  if (video >= 0) {
    AVStream* s = fmt->streams[video];
    d.hasVideo = true;
    d.videoPar = avcodec_parameters_alloc();
    avcodec_parameters_copy(d.videoPar, s->codecpar);
    info.Width = static_cast<uint32_t>(s->codecpar->width);
    info.Height = static_cast<uint32_t>(s->codecpar->height);
    // A zero denominator becomes 1, so dividing Rate by Scale stays defined.
    info.Scale = static_cast<uint32_t>(s->avg_frame_rate.den > 0 ? s->avg_frame_rate.den : 1);
    info.Rate = static_cast<uint32_t>(s->avg_frame_rate.num);
    info.Length = static_cast<uint32_t>(d.frames.size());
  }
  if (audio >= 0) {
    AVCodecParameters* p = fmt->streams[audio]->codecpar;
    d.hasAudio = true;
    d.audioFormat = WaveFormatOf(p);
    // One audio sample here is a whole block. A block size of 0 makes AudioLength 0 and ReadAudio
    // fail.
    d.sampleSize = p->block_align;
  }
  avformat_close_input(&fmt);
  d.open = true;
  return 0;
}

// Only SizeImage differs from frame to frame: it is the stored, compressed size. The rest comes
// from the stream's parameters.
bool AviFile::ReadVideoFormat(int frame, AviBitmapInfo& out) const {
  const AviFileData& d = *d_;
  if (!d.hasVideo || frame < 0 || frame >= VideoLength()) return false;
  out = AviBitmapInfo{};
  out.Size = 40;
  out.Width = d.videoPar->width;
  out.Height = d.videoPar->height;
  out.Planes = 1;
  out.BitCount = static_cast<uint16_t>(d.videoPar->bits_per_coded_sample);
  out.Compression = d.videoPar->codec_tag;
  out.SizeImage = static_cast<uint32_t>(d.frames[static_cast<size_t>(frame)].size());
  return true;
}

int AviFile::ReadVideoFrame(int frame, void* buffer, int size) {
  AviFileData& d = *d_;
  if (!d.hasVideo || frame < 0 || frame >= VideoLength()) return kAviErrRead;
  const std::vector<uint8_t>& stored = d.frames[static_cast<size_t>(frame)];
  // A buffer that is too small is left untouched, and the full stored size is still returned, so
  // the caller can tell from the result.
  if (buffer && size >= static_cast<int>(stored.size())) std::memcpy(buffer, stored.data(), stored.size());
  // The picture already shows this frame; decoding it again would also disturb the run of
  // consecutive frames.
  if (frame == d.decoded) return static_cast<int>(stored.size());
  if (!d.decoder) {
    const AVCodec* codec = avcodec_find_decoder(d.videoPar->codec_id);
    if (!codec) return kAviErrRead;
    d.decoder = avcodec_alloc_context3(codec);
    if (!d.decoder || avcodec_parameters_to_context(d.decoder, d.videoPar) < 0 ||
        avcodec_open2(d.decoder, codec, nullptr) < 0) {
      avcodec_free_context(&d.decoder);
      return kAviErrRead;
    }
    d.picture = av_frame_alloc();
  }
  // Decode from the key frame at or before the frame, or on from the last decoded one.
  int from = frame;
  while (from > 0 && !d.keys[static_cast<size_t>(from)]) --from;
  // With key frames 0 and 10 and frame 12 decoded, a request for 14 goes on at 13. A request for
  // 11 restarts at 10, and the flush drops the reference pictures of the old position.
  if (d.decoded >= from && d.decoded < frame) from = d.decoded + 1;
  else avcodec_flush_buffers(d.decoder);
  AVPacket* pkt = av_packet_alloc();
  bool ok = true;
  for (int f = from; f <= frame && ok; ++f) {
    const std::vector<uint8_t>& bytes = d.frames[static_cast<size_t>(f)];
    if (bytes.empty()) continue;  // a dropped frame repeats the one before
    av_new_packet(pkt, static_cast<int>(bytes.size()));
    std::memcpy(pkt->data, bytes.data(), bytes.size());
    ok = avcodec_send_packet(d.decoder, pkt) >= 0;
    av_packet_unref(pkt);
    if (ok) ok = avcodec_receive_frame(d.decoder, d.picture) >= 0;
  }
  av_packet_free(&pkt);
  if (!ok) {
    // The decoder may have stopped halfway through a run. -1 makes the next read start again at a
    // key frame, and makes Draw refuse until then.
    d.decoded = -1;
    return kAviErrRead;
  }
  d.decoded = frame;
  return static_cast<int>(stored.size());
}

int AviFile::ReadAudio(int start, int n, void* buffer, int size, int* bytesRead) const {
  const AviFileData& d = *d_;
  if (bytesRead) *bytesRead = 0;
  const int length = AudioLength();
  // A start equal to the length is allowed and reads 0 samples.
  if (!d.hasAudio || d.sampleSize <= 0 || start < 0 || n < 0 || start > length) return kAviErrRead;
  int count = std::min(n, length - start);
  // Only whole samples are copied: with 4-byte samples, 10 of them left and a 25-byte buffer,
  // count is 6 and 24 bytes are written. Without a buffer the size is ignored and the call just
  // reports what could be read.
  if (buffer) count = std::min(count, std::max(size, 0) / d.sampleSize);
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(d.sampleSize);
  if (buffer && bytes) std::memcpy(buffer, d.audio.data() + static_cast<size_t>(start) * d.sampleSize, bytes);
  if (bytesRead) *bytesRead = static_cast<int>(bytes);
  return count;
}

bool AviFile::Draw(uint32_t* pixels, int width, int height, int stride) const {
  const AviFileData& d = *d_;
  if (d.decoded < 0 || !d.picture || width <= 0 || height <= 0) return false;
  const AVFrame* p = d.picture;
  // Returns the same context while sizes and format are unchanged, else frees it and makes a new
  // one. BGR0 in memory is 0x00RRGGBB in a little-endian word.
  d.sws = sws_getCachedContext(d.sws, p->width, p->height, static_cast<AVPixelFormat>(p->format), width, height,
                               AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!d.sws) return false;
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
  // The caller's stride counts pixels; the scaler wants bytes.
  int dstStride[4] = {stride * 4, 0, 0, 0};
  sws_scale(d.sws, p->data, p->linesize, 0, p->height, dst, dstStride);
  return true;
}

}  // namespace platform
