/*
 * Decodes compressed wave audio to 16-bit PCM of the same rate and channel count with FFmpeg, and
 * encodes samples into such formats for fixtures. Open checks the formats, sets up a decoder and
 * chooses how input is cut into packets. Convert then hands out leftover output, and runs new
 * input through Feed, Decode and Emit, which writes to the destination or, once that is full, to
 * the pending buffer. A successful Convert takes all its input, so output that does not fit waits
 * for the next call. OutputSize estimates the room one Convert needs, leftovers included.
 */
#include "platform/Codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// How Feed cuts input: Blocks sends one block per packet, Chunks sends many whole blocks together,
// and Parser lets FFmpeg find the frame borders, which may lie across two calls.
enum class Packing { Blocks, Chunks, Parser };

AVCodecID CodecForTag(uint16_t tag) {
  // The list of tag tables ends with a null entry. A tag that is not found gives AV_CODEC_ID_NONE.
  const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
  return av_codec_get_id(tables, tag);
}

bool IsMpeg(AVCodecID id) { return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3; }

// The highest bit rate of any MPEG audio layer (layer I, 448 kbit/s); a format that states more
// is damaged, and an estimate from its rate would be far too small.
constexpr uint64_t kMaxMpegBitrate = 448000;
// The most samples one MPEG audio frame holds.
constexpr uint64_t kMaxMpegFrameSamples = 1152;

// True for codecs such as A-law and mu-law that have no state between samples, so a packet may
// hold any number of whole blocks.
bool IsSampleCodec(AVCodecID id) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  return d && std::strncmp(d->name, "pcm_", 4) == 0;
}

}  // namespace

struct WaveConverterImpl {
  WaveFormat src{};
  WaveFormat dst{};
  AVCodecID id = AV_CODEC_ID_NONE;
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  SwrContext* swr = nullptr;
  // The layout, format and rate of the frames that swr was built for; Emit builds a new one when a
  // frame differs.
  AVChannelLayout swrLayout{};
  int swrFormat = -1;
  int swrRate = 0;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  Packing packing = Packing::Blocks;
  uint32_t packetBytes = 0;
  std::vector<uint8_t> pending;  // converted, not yet handed out
  size_t pendingPos = 0;
  std::vector<uint8_t> scratch;
  std::vector<uint8_t> parsed;  // the parser's padded input
  // The destination of the running Convert call; what does not fit goes to pending.
  uint8_t* out = nullptr;
  // outCap and outUsed, like out, have a meaning only while Convert runs, which resets them at its
  // end.
  size_t outCap = 0;
  size_t outUsed = 0;

  // Room for n bytes of output: in the destination while it lasts, else at pending's end.
  uint8_t* Reserve(size_t n, bool* direct) {
    // Once something is pending, later frames must queue behind it even if they would fit, or the
    // sound would come out of order. With 1096 bytes left, a 2304-byte frame goes to pending, and
    // so does a 500-byte one after it.
    if (pending.empty() && outCap - outUsed >= n) {
      *direct = true;
      return out + outUsed;
    }
    *direct = false;
    size_t at = pending.size();
    // May move the buffer, so the returned pointer holds only until the next Reserve.
    pending.resize(at + n);
    return pending.data() + at;
  }
  void Commit(size_t n, bool direct) {
    // Bytes in pending were already counted by the resize in Reserve.
    if (direct) outUsed += n;
  }

  // Open can give up at any step, so each of these pointers may still be null.
  ~WaveConverterImpl() {
    if (parser) av_parser_close(parser);
    if (ctx) avcodec_free_context(&ctx);
    if (swr) swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    if (pkt) av_packet_free(&pkt);
    if (frame) av_frame_free(&frame);
  }

  // Adds the frame as interleaved S16 at the target's channel count to the output.
  void Emit(const AVFrame* f) {
    if (f->nb_samples <= 0) return;
    const size_t ch = dst.Channels;
    // Two bytes per sample and channel: 1152 stereo samples take 4608 bytes.
    const size_t bytes = static_cast<size_t>(f->nb_samples) * ch * 2;
    const int fch = f->ch_layout.nb_channels;
    if (fch == static_cast<int>(ch) && (f->format == AV_SAMPLE_FMT_S16 || f->format == AV_SAMPLE_FMT_S16P)) {
      // The decoders' own format: copied or interleaved without the resampler.
      bool direct;
      uint8_t* o = Reserve(bytes, &direct);
      // A single planar channel is laid out just like interleaved data, so one copy serves both.
      if (f->format == AV_SAMPLE_FMT_S16 || ch == 1) {
        std::memcpy(o, f->extended_data[0], bytes);
      } else {
        auto* d16 = reinterpret_cast<int16_t*>(o);
        for (size_t c = 0; c < ch; ++c) {
          const auto* s16 = reinterpret_cast<const int16_t*>(f->extended_data[c]);
          for (int i = 0; i < f->nb_samples; ++i) d16[i * ch + c] = s16[i];
        }
      }
      Commit(bytes, direct);
      return;
    }
    // A damaged or spliced stream can change format between frames, so the resampler is checked
    // against each frame and not just the first.
    if (!swr || swrFormat != f->format || swrRate != f->sample_rate ||
        av_channel_layout_compare(&swrLayout, &f->ch_layout) != 0) {
      if (swr) swr_free(&swr);
      av_channel_layout_uninit(&swrLayout);
      AVChannelLayout outLayout{};
      av_channel_layout_default(&outLayout, dst.Channels);
      AVChannelLayout in{};
      if (fch > 0) av_channel_layout_copy(&in, &f->ch_layout);
      else av_channel_layout_default(&in, dst.Channels);
      // A layout that gives only a channel count is replaced by the default one for that count.
      // swrLayout below still records the frame's own layout, so the next such frame compares
      // equal and the resampler is kept.
      if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
        int n = in.nb_channels;
        av_channel_layout_uninit(&in);
        av_channel_layout_default(&in, n);
      }
      // Input and output rate are both the frame's own, so only sample format and channels change
      // and the sample count stays. That is why the room reserved below is enough.
      int r = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, f->sample_rate, &in,
                                  static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&outLayout);
      if (r < 0 || swr_init(swr) < 0) {
        av_channel_layout_uninit(&in);
        // With swr null again this frame is dropped and the next one tries a fresh setup.
        if (swr) swr_free(&swr);
        return;
      }
      av_channel_layout_copy(&swrLayout, &f->ch_layout);
      av_channel_layout_uninit(&in);
      swrFormat = f->format;
      swrRate = f->sample_rate;
    }
    bool direct;
    uint8_t* o = Reserve(bytes, &direct);
    int got = swr_convert(swr, &o, f->nb_samples, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    size_t made = static_cast<size_t>(got > 0 ? got : 0) * ch * 2;
    if (direct) Commit(made, true);
    else pending.resize(pending.size() - bytes + made);
  }

  void Decode(const uint8_t* data, int size) {
    if (size <= 0) return;
    av_packet_unref(pkt);
    if (av_new_packet(pkt, size) < 0) return;
    // The copy is needed because av_new_packet adds the padding that decoders may read past the
    // data; the caller's buffer need not have it.
    std::memcpy(pkt->data, data, size);
    if (avcodec_send_packet(ctx, pkt) < 0) return;  // a bad packet is skipped
    // One packet can yield several frames, or none yet, so the decoder is drained after each.
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      Emit(frame);
      av_frame_unref(frame);
    }
  }

  void Feed(const uint8_t* p, uint32_t n) {
    if (packing == Packing::Parser) {
      // The parser reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past what it is given: it
      // parses a zero-padded copy, never the caller's buffer.
      parsed.assign(p, p + n);
      parsed.resize(size_t{n} + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      p = parsed.data();
      while (n > 0) {
        // Hides the member of the same name: here it is the frame the parser found, not the
        // destination.
        uint8_t* out = nullptr;
        int outSize = 0;
        int used = av_parser_parse2(parser, ctx, &out, &outSize, p, static_cast<int>(n), AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        p += used;
        n -= static_cast<uint32_t>(used);
        // The parser keeps an incomplete frame and returns it once a later call brings the rest.
        // Until then outSize is 0.
        if (outSize > 0) Decode(out, outSize);
        // Neither input taken nor a frame returned means no progress; without this the loop would
        // not end.
        if (used == 0 && outSize == 0) break;
      }
      return;
    }
    while (n > 0) {
      // The last packet may be short: 600 bytes in packets of 256 go out as 256, 256 and 88.
      // Nothing is kept for the next call here, so a block split over two calls reaches the
      // decoder as two short packets.
      uint32_t k = std::min(n, packetBytes);
      Decode(p, static_cast<int>(k));
      p += k;
      n -= k;
    }
  }
};

WaveConverter::WaveConverter() : d_(new WaveConverterImpl) {}
WaveConverter::~WaveConverter() = default;

// Keeps the source's rate and channel count, because Open refuses a target that changes either.
WaveFormat Pcm16TargetFor(const WaveFormat& source) {
  return PcmFormat(source.SamplesPerSec, 16, source.Channels);
}

// Builds the converter step by step; on a failure the half-built object is freed by its owner c,
// the code goes to result and null is returned.
std::unique_ptr<WaveConverter> WaveConverter::Open(const void* source, size_t sourceBytes,
                                                   const WaveFormat& target, int* result) {
  auto fail = [&](int r) {
    if (result) *result = r;
    return std::unique_ptr<WaveConverter>();
  };
  // Damaged data is expected and handled here; the decoders' complaints are not shown.
  static std::once_flag quiet;
  // The log level belongs to the whole process, so it affects other users of FFmpeg as well.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  // 16 bytes reach just up to the field that counts the extra bytes, which the oldest form of the
  // structure lacks.
  if (!source || sourceBytes < 16) return fail(kCodecInvalidParam);
  WaveFormat src{};
  std::memcpy(&src, source, std::min(sourceBytes, sizeof src));
  // A short source holds that count in part or not at all, so it is taken as zero.
  if (sourceBytes < sizeof src) src.CbSize = 0;
  // Only decoding is offered: no change of rate or channels, and no source that is PCM already.
  if (target.FormatTag != kWaveFormatPcm || target.BitsPerSample != 16 || target.Channels != src.Channels ||
      target.SamplesPerSec != src.SamplesPerSec || src.Channels < 1 || src.Channels > 8 ||
      src.SamplesPerSec == 0 || src.FormatTag == kWaveFormatPcm)
    return fail(kCodecNotPossible);
  AVCodecID id = CodecForTag(src.FormatTag);
  const AVCodec* codec = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
  if (!codec) return fail(kCodecNotPossible);

  std::unique_ptr<WaveConverter> c(new WaveConverter);
  WaveConverterImpl& d = *c->d_;
  d.src = src;
  d.dst = target;
  d.dst.CbSize = 0;
  d.id = id;
  d.ctx = avcodec_alloc_context3(codec);
  d.pkt = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (!d.ctx || !d.pkt || !d.frame) return fail(kCodecNoMemory);
  // Raw wave data carries no header of its own, so the decoder must be told these values before it
  // is opened.
  d.ctx->sample_rate = static_cast<int>(src.SamplesPerSec);
  av_channel_layout_default(&d.ctx->ch_layout, src.Channels);
  d.ctx->block_align = src.BlockAlign;
  d.ctx->bits_per_coded_sample = src.BitsPerSample;
  d.ctx->bit_rate = static_cast<int64_t>(src.AvgBytesPerSec) * 8;
  // Bounded by both the declared count and the bytes really present: CbSize 32 with only 10 bytes
  // behind the structure gives 10.
  size_t extra = sourceBytes > sizeof src ? std::min<size_t>(src.CbSize, sourceBytes - sizeof src) : 0;
  if (extra > 0) {
    // Must come from FFmpeg's allocator, since the context owns it and frees it. The zeroed
    // padding is there because decoders may read beyond the end.
    d.ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!d.ctx->extradata) return fail(kCodecNoMemory);
    std::memcpy(d.ctx->extradata, static_cast<const uint8_t*>(source) + sizeof src, extra);
    d.ctx->extradata_size = static_cast<int>(extra);
  }
  if (avcodec_open2(d.ctx, codec, nullptr) < 0) return fail(kCodecNotPossible);
  // MPEG frames need not line up with BlockAlign. If FFmpeg has no parser for the codec, packing
  // is still Blocks here and the next test picks a fixed packet size.
  if (IsMpeg(id) || src.BlockAlign == 0) {
    d.parser = av_parser_init(id);
    if (d.parser) d.packing = Packing::Parser;
  }
  if (d.packing != Packing::Parser) {
    if (IsSampleCodec(id) || src.BlockAlign <= 1) {
      uint32_t ba = std::max<uint32_t>(1, src.BlockAlign);
      d.packing = Packing::Chunks;
      // The largest multiple of the block size within 4096, but at least one block: size 6 gives
      // 4092, size 5000 gives 5000.
      d.packetBytes = std::max<uint32_t>(ba, 4096 / ba * ba);
    } else {
      d.packing = Packing::Blocks;
      // Block codecs such as ADPCM restart their state in each block's header, so a packet must
      // begin exactly at a block.
      d.packetBytes = src.BlockAlign;
    }
  }
  if (result) *result = kCodecOk;
  return c;
}

uint32_t WaveConverter::OutputSize(uint32_t n) const {
  const WaveConverterImpl& d = *d_;
  const uint64_t ch = d.src.Channels;
  const uint64_t ba = d.src.BlockAlign;
  uint64_t out = 0;
  auto perBlock = [&](uint64_t samplesPerBlock) {
    // A partial last block counts as a whole one. Each user of this lambda has first made sure
    // that ba is not zero.
    uint64_t blocks = n / ba + (n % ba ? 1 : 0);
    return blocks * samplesPerBlock * ch * 2;
  };
  switch (d.id) {
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
      // Each one-byte code becomes one 16-bit sample, whatever the channel count.
      out = uint64_t{n} * 2;
      break;
    case AV_CODEC_ID_ADPCM_MS:
      if (ba > 6 * ch) {
        // The 7-byte header of each channel holds two samples and the other bytes two each, which
        // comes to this formula. A mono block of 256 bytes gives 500 samples, so 600 input bytes
        // count as 3 blocks and 3000 bytes.
        out = perBlock((ba - 6 * ch) * 2 / ch);
        break;
      }
      // A block too small for its header falls through. The tests of the id keep it out of the
      // other codecs' formulas, so it ends in the default estimate.
      [[fallthrough]];
    case AV_CODEC_ID_ADPCM_IMA_WAV:
      if (d.id == AV_CODEC_ID_ADPCM_IMA_WAV && ba > 4 * ch) {
        uint64_t bps = d.src.BitsPerSample >= 2 && d.src.BitsPerSample <= 5 ? d.src.BitsPerSample : 4;
        // The 4-byte header of each channel holds one sample; after it, samples come in groups of
        // eight. A mono block of 256 bytes at 4 bits gives 1 + 252 / 4 * 8 = 505.
        out = perBlock(1 + (ba - 4 * ch) / (bps * ch) * 8);
        break;
      }
      [[fallthrough]];
    case AV_CODEC_ID_GSM_MS:
      if (d.id == AV_CODEC_ID_GSM_MS && ba > 0) {
        // A 65-byte block holds two frames of 160 samples. For other sizes the division rounds
        // generously: 130 bytes give 160 * (3 + 1) = 640.
        out = perBlock(ba == 65 ? 320 : 160 * (ba / 33 + 1));
        break;
      }
      [[fallthrough]];
    default: {
      // Byte streams: frames of the smallest size the declared rate allows, two more for
      // the parser's carry-over; or, for other codecs, twice the declared ratio.
      uint64_t rate = d.src.SamplesPerSec;
      if (IsMpeg(d.id)) {
        // Samples per frame: 384 for layer I, 1152 for layer II, and for layer III 1152 from 32
        // kHz up and 576 below.
        uint64_t spf = d.id == AV_CODEC_ID_MP1 ? 384 : (rate >= 32000 || d.id == AV_CODEC_ID_MP2 ? 1152 : 576);
        uint64_t bitrate = std::max<uint64_t>(8000, uint64_t{d.src.AvgBytesPerSec} * 8);
        if (bitrate > kMaxMpegBitrate) bitrate = 8000;  // a damaged rate: the smallest frames
        // Smaller frames mean more of them and so a larger estimate, hence the rounding down. At
        // 44100 Hz and 16000 bytes per second a frame is 417 bytes; 4170 input bytes then count as
        // 10 + 2 frames, in stereo 55296 bytes.
        uint64_t frameBytes = std::max<uint64_t>(1, spf * bitrate / 8 / std::max<uint64_t>(1, rate));
        uint64_t frames = n / frameBytes + 2;
        out = frames * spf * ch * 2;
      } else if (d.src.AvgBytesPerSec > 0) {
        out = (uint64_t{n} * rate * ch * 2 / d.src.AvgBytesPerSec) * 2 + 4096 * ch;
      } else {
        // Without a declared rate there is no ratio to go by, so a flat 16 samples per channel for
        // each input byte is assumed.
        out = uint64_t{n} * 16 * ch * 2;
      }
    }
  }
  // Bytes kept from the previous call come out first.
  out += d.pending.size() - d.pendingPos;
  // The sum is kept in 64 bits and capped, so a huge input cannot wrap round to a small size.
  return static_cast<uint32_t>(std::min<uint64_t>(out, 0x7FFFFFFF));
}

uint32_t WaveConverter::OutputSize(const void* source, uint32_t n) const {
  const WaveConverterImpl& d = *d_;
  // Other codecs gain nothing from a look at the data, and without data there are no frames to
  // count.
  if (!IsMpeg(d.id) || !source || n == 0) return OutputSize(n);
  // The frames as the converter's own parser will cut them, each with the samples its header
  // gives, and two more for the parser's carry-over.
  AVCodecParserContext* parser = av_parser_init(d.id);
  // A context without a codec: the parser only needs somewhere to write what it reads from the
  // headers.
  AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
  if (!parser || !ctx) {
    if (parser) av_parser_close(parser);
    if (ctx) avcodec_free_context(&ctx);
    return OutputSize(n);
  }
  // The parser reads past what it is given: it walks a zero-padded copy.
  std::vector<uint8_t> padded(static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + n);
  padded.resize(size_t{n} + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* p = padded.data();
  uint32_t left = n;
  uint64_t samples = 0;
  while (left > 0) {
    uint8_t* frame = nullptr;
    int frameSize = 0;
    int used = av_parser_parse2(parser, ctx, &frame, &frameSize, p, static_cast<int>(left), AV_NOPTS_VALUE,
                                AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    p += used;
    left -= static_cast<uint32_t>(used);
    // A frame whose header gives no duration counts as the longest possible one, so the total does
    // not come out too low.
    if (frameSize > 0) samples += parser->duration > 0 ? static_cast<uint64_t>(parser->duration) : kMaxMpegFrameSamples;
    if (used == 0 && frameSize == 0) break;
  }
  av_parser_close(parser);
  avcodec_free_context(&ctx);
  // Added to the counted samples because OutputSize(n) includes it too; the comparison below would
  // otherwise be uneven.
  const uint64_t pending = d.pending.size() - d.pendingPos;
  // A rate that no layer carries is damaged. A lower one that still overstates the data's
  // own rate makes its frames look longer than they are: the rate's estimate then falls
  // short of the frames, and they are counted instead.
  if (uint64_t{d.src.AvgBytesPerSec} * 8 <= kMaxMpegBitrate) {
    const uint32_t byRate = OutputSize(n);
    if (samples * d.dst.Channels * 2 + pending <= byRate) return byRate;
  }
  // 100 stereo frames of 1152 samples give (115200 + 2304) * 2 * 2 = 470016 bytes, plus what is
  // pending.
  const uint64_t out = (samples + 2 * kMaxMpegFrameSamples) * d.dst.Channels * 2 + pending;
  return static_cast<uint32_t>(std::min<uint64_t>(out, 0x7FFFFFFF));
}

int WaveConverter::Convert(const void* src, uint32_t n, void* dst, uint32_t dstBytes, uint32_t* srcUsed,
                           uint32_t* dstUsed) {
  if (srcUsed) *srcUsed = 0;
  if (dstUsed) *dstUsed = 0;
  // Null with a zero length is allowed on either side. A call with no input just collects pending
  // output.
  if ((n && !src) || (dstBytes && !dst)) return kCodecInvalidParam;
  WaveConverterImpl& d = *d_;
  auto* out = static_cast<uint8_t*>(dst);
  // What the last call could not hand out comes first.
  size_t k = std::min<size_t>(dstBytes, d.pending.size() - d.pendingPos);
  if (k) std::memcpy(out, d.pending.data() + d.pendingPos, k);
  d.pendingPos += k;
  if (d.pendingPos == d.pending.size()) {
    // Emptying it matters beyond memory: Reserve writes straight to the destination only while
    // pending is empty.
    d.pending.clear();
    d.pendingPos = 0;
  } else if (d.pendingPos > 0) {
    d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<std::ptrdiff_t>(d.pendingPos));
    d.pendingPos = 0;
  }
  d.out = out;
  // Without a destination there is no room, so all output of this call goes to pending.
  d.outCap = out ? dstBytes : 0;
  d.outUsed = k;
  d.Feed(static_cast<const uint8_t*>(src), n);
  // A frame that did not fit whole went to pending: its head still fills the destination.
  size_t room = std::min(d.outCap - d.outUsed, d.pending.size());
  if (room) {
    std::memcpy(out + d.outUsed, d.pending.data(), room);
    d.outUsed += room;
    d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<std::ptrdiff_t>(room));
  }
  // All input counts as used, including the start of a frame that the parser still holds, so the
  // caller must not send it again.
  if (srcUsed) *srcUsed = n;
  if (dstUsed) *dstUsed = static_cast<uint32_t>(d.outUsed);
  // The destination is the caller's and may be gone before the next call.
  d.out = nullptr;
  d.outCap = d.outUsed = 0;
  return kCodecOk;
}

// Records the lengths as upper limits for later conversions; the buffers themselves are not
// touched or copied.
int WaveConverter::Prepare(ConvertHeader& h) const {
  if (h.Prepared || (!h.Src && h.SrcLength) || (!h.Dst && h.DstLength)) return kCodecInvalidParam;
  h.Prepared = true;
  h.PreparedSrcLength = h.SrcLength;
  h.PreparedDstLength = h.DstLength;
  return kCodecOk;
}

int WaveConverter::Convert(ConvertHeader& h) {
  if (!h.Prepared) return kCodecUnprepared;
  // The lengths may shrink after Prepare, as for a short last chunk, but may not grow past what
  // was prepared.
  if (h.SrcLength > h.PreparedSrcLength || h.DstLength > h.PreparedDstLength) return kCodecInvalidParam;
  return Convert(h.Src, h.SrcLength, h.Dst, h.DstLength, &h.SrcLengthUsed, &h.DstLengthUsed);
}

int WaveConverter::Unprepare(ConvertHeader& h) const {
  if (!h.Prepared) return kCodecUnprepared;
  h.Prepared = false;
  return kCodecOk;
}

// Counts finished PCM bytes only, not compressed bytes held back by the parser.
uint32_t WaveConverter::Pending() const { return static_cast<uint32_t>(d_->pending.size() - d_->pendingPos); }
const WaveFormat& WaveConverter::Source() const { return d_->src; }
const WaveFormat& WaveConverter::Target() const { return d_->dst; }

// ---------------------------------------------------------------------------------------
// Encoding, for fixtures

WaveFormat EncodedWave::Header() const {
  WaveFormat f{};
  // Copies no more than Format holds; fields beyond a short Format stay zero.
  std::memcpy(&f, Format.data(), std::min(Format.size(), sizeof f));
  return f;
}

bool EncodeWave(uint16_t formatTag, uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples,
                EncodedWave* out, int blockAlign, int bitrate) {
  if (!out || channels < 1 || channels > 2 || rate == 0) return false;
  const char* name = nullptr;
  switch (formatTag) {
    case 0x02: name = "adpcm_ms"; break;
    case 0x11: name = "adpcm_ima_wav"; break;
    case 0x31: name = "libgsm_ms"; break;
    case 0x55: name = "libmp3lame"; break;
    case 0x06: name = "pcm_alaw"; break;
    case 0x07: name = "pcm_mulaw"; break;
    default: return false;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  // The name may be unknown to the FFmpeg library in use, as some of these encoders depend on
  // optional libraries.
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = false;
  // From here on a failure can leave part of Data filled, while Format is filled only on success.
  out->Format.clear();
  out->Data.clear();
  // A loop that runs once, so that break leads from every failure to the frees at the end.
  do {
    if (!ctx || !pkt || !frame) break;
    ctx->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (formatTag == 0x55) ctx->bit_rate = bitrate;
    // An option private to some encoders. The result is not checked, so an encoder without it
    // carries on with its own block size.
    if (blockAlign > 0) av_opt_set_int(ctx->priv_data, "block_size", blockAlign, 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) break;
    // Encoders that take frames of any length, such as the PCM ones, report 0 and are given 1024.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    // Samples per channel; values left over that do not fill every channel are ignored.
    const size_t total = samples.size() / channels;
    bool planar = av_sample_fmt_is_planar(ctx->sample_fmt);
    auto drain = [&]() {
      while (avcodec_receive_packet(ctx, pkt) >= 0) {
        out->Data.insert(out->Data.end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
      }
    };
    bool failed = false;
    for (size_t at = 0; at < total || (at == 0 && total == 0); at += frameSize) {
      // Empty input encodes no frame, but the code below still builds a valid format.
      if (total == 0) break;
      av_frame_unref(frame);
      frame->nb_samples = frameSize;
      frame->format = ctx->sample_fmt;
      av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
      frame->sample_rate = ctx->sample_rate;
      // Each round gets a new buffer, because the encoder may still hold a reference to the
      // previous one.
      if (av_frame_get_buffer(frame, 0) < 0) {
        failed = true;
        break;
      }
      size_t n = std::min<size_t>(frameSize, total - at);
      for (size_t i = 0; i < static_cast<size_t>(frameSize); ++i)
        for (int c = 0; c < channels; ++c) {
          // The last frame is filled up with silence: 2500 samples in frames of 1024 make three
          // frames, the third with 452 samples and 572 zeros.
          int16_t v = i < n ? samples[(at + i) * channels + c] : 0;
          if (ctx->sample_fmt == AV_SAMPLE_FMT_S16P || ctx->sample_fmt == AV_SAMPLE_FMT_S16) {
            int16_t* p = reinterpret_cast<int16_t*>(frame->extended_data[planar ? c : 0]);
            // Planar formats have one array per channel, indexed by sample; interleaved ones share
            // the first array.
            p[planar ? i : i * channels + c] = v;
          } else if (ctx->sample_fmt == AV_SAMPLE_FMT_FLTP || ctx->sample_fmt == AV_SAMPLE_FMT_FLT) {
            float* p = reinterpret_cast<float*>(frame->extended_data[planar ? c : 0]);
            // Scales to the range from -1 up to just below 1: 16384 becomes 0.5.
            p[planar ? i : i * channels + c] = v / 32768.0f;
          } else if (ctx->sample_fmt == AV_SAMPLE_FMT_S32P || ctx->sample_fmt == AV_SAMPLE_FMT_S32) {
            int32_t* p = reinterpret_cast<int32_t*>(frame->extended_data[planar ? c : 0]);
            // Moves the 16 bits to the top of the 32, so full scale stays full scale.
            p[planar ? i : i * channels + c] = static_cast<int32_t>(v) << 16;
          } else {
            failed = true;
          }
        }
      if (failed || avcodec_send_frame(ctx, frame) < 0) {
        failed = true;
        break;
      }
      drain();
    }
    if (failed) break;
    // A null frame tells the encoder that the input has ended; the drain after it fetches the
    // packets it had held back.
    avcodec_send_frame(ctx, nullptr);
    drain();

    WaveFormat f{};
    f.FormatTag = formatTag;
    f.Channels = channels;
    f.SamplesPerSec = rate;
    std::vector<uint8_t> extra;
    auto u16 = [&](uint16_t v) {
      extra.push_back(static_cast<uint8_t>(v));
      extra.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
      u16(static_cast<uint16_t>(v));
      u16(static_cast<uint16_t>(v >> 16));
    };
    switch (formatTag) {
      case 0x02:
        f.BlockAlign = static_cast<uint16_t>(ctx->block_align);
        f.BitsPerSample = 4;
        // Bytes per second from one block's size and sample count: 22050 Hz with 256-byte blocks
        // of 500 samples gives 11289. The product is formed in 64 bits so it cannot overflow.
        f.AvgBytesPerSec = static_cast<uint32_t>(uint64_t{rate} * f.BlockAlign / frameSize);
        if (ctx->extradata_size > 0) extra.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
        break;
      case 0x11:
        f.BlockAlign = static_cast<uint16_t>(ctx->block_align);
        f.BitsPerSample = 4;
        f.AvgBytesPerSec = static_cast<uint32_t>(uint64_t{rate} * f.BlockAlign / frameSize);
        // The extra bytes of this format are the number of samples per block and channel.
        u16(static_cast<uint16_t>(frameSize));
        break;
      case 0x31:
        f.BlockAlign = 65;
        f.BitsPerSample = 0;
        // One block of 65 bytes lasts 320 samples, so 8000 Hz gives 1625 bytes per second.
        f.AvgBytesPerSec = rate * 65 / 320;
        u16(320);
        break;
      case 0x55:
        f.BlockAlign = 1;
        f.BitsPerSample = 0;
        f.AvgBytesPerSec = static_cast<uint32_t>(bitrate / 8);
        u16(1);                                                        // id: MPEG
        u32(2);                                                        // flags: no padding
        // Frame length without padding, rounded down: 128000 bit/s at 44100 Hz gives 417.
        u16(static_cast<uint16_t>(144 * bitrate / static_cast<int>(rate)));  // block size
        u16(1);                                                        // frames per block
        u16(1393);                                                     // codec delay
        break;
      default:
        // The two companded formats use one byte per sample and channel, and need no extra bytes.
        f.BlockAlign = channels;
        f.BitsPerSample = 8;
        f.AvgBytesPerSec = rate * channels;
        break;
    }
    // Set before the copy below, so that Format becomes the structure followed by exactly this
    // many bytes, the layout that Open reads.
    f.CbSize = static_cast<uint16_t>(extra.size());
    out->Format.resize(sizeof f);
    std::memcpy(out->Format.data(), &f, sizeof f);
    out->Format.insert(out->Format.end(), extra.begin(), extra.end());
    ok = true;
  } while (false);
  if (ctx) avcodec_free_context(&ctx);
  if (pkt) av_packet_free(&pkt);
  if (frame) av_frame_free(&frame);
  return ok;
}

}  // namespace platform
