// The sample game's sounds, synthesised: the effects, the voices (a murmur of vowels at each
// speaker's pitch, not words) and four looping tunes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/SampleParts.h"
#include "tools/SamplePaint.h"
#include "tools/WaveWriter.h"

namespace tools::sample {

namespace {

// Both the sample counts and the wave headers take their rate from here, so pitch and length stay
// right together if it changes.
constexpr int kRate = 22050;

// Copies the samples' memory as it stands, so the result is little-endian on a little-endian host.
// Two bytes come out for each sample.
std::vector<uint8_t> Le(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// The clamp comes before the cast because converting a double outside the int16_t range is
// undefined. The limits are symmetric, so -32768 is not produced.
int16_t Clip(double v) { return static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0)); }

// Mono samples from a function of time in seconds, [-1, 1].
template <class F>
std::vector<int16_t> Synth(double seconds, F f, double gain = 12000) {
  // The count is cut to whole samples: 0.35 s gives 7717 of 7717.5. The function is then called
  // once per sample in rising order, which lets callers keep a phase or a filter's state between
  // calls.
  std::vector<int16_t> s(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = Clip(gain * f(static_cast<double>(i) / kRate, i));
  return s;
}

double Noise(uint32_t seed, size_t i) { return paint::Hash(seed, static_cast<int>(i), 7) * 2 - 1; }

// A one-pole low-pass over noise, for rustles and wind.
struct Lowpass {
  // The last output, carried from call to call. A sound needs a fresh instance, fed in sample
  // order.
  double y = 0;
  // Moves the output by the fraction k of its distance to the input. With k = 0.5 and a steady
  // input of 1 it gives 0.5, 0.75, 0.875; a smaller k sounds duller.
  double operator()(double x, double k) { return y += k * (x - y); }
};

std::vector<uint8_t> Pcm(const std::vector<int16_t>& s) { return PcmWave(kRate, 16, 1, Le(s)); }

}  // namespace

std::vector<Sound> Effects() {
  std::vector<Sound> v;
  {
    // A door's creak: a rasping tone sliding down, then the thud of it closing.
    double phase = 0;
    auto s = Synth(1.1, [&](double t, size_t i) {
      double f = 180 - 70 * t + 25 * std::sin(t * 31);
      // The pitch changes all the time, so the phase is summed step by step; multiplying f by t
      // would bend the pitch wrongly.
      phase += f / kRate;
      // The fraction of the phase, stretched to -1..1, is a sawtooth.
      double rasp = (phase - std::floor(phase)) * 2 - 1;
      // The creak swells in over 0.125 s and stops at 0.8 s. The thud starts at 0.85 s, after a
      // short silence.
      double env = t < 0.8 ? std::min(1.0, t * 8) * (0.6 + 0.4 * std::sin(t * 53)) : 0;
      double thud = t > 0.85 ? std::exp(-(t - 0.85) * 25) * std::sin(t * 2 * M_PI * 60) : 0;
      return 0.5 * rasp * env + 0.15 * Noise(1, i) * env + 0.9 * thud;
    });
    v.push_back({"door", Pcm(s)});
  }
  {
    Lowpass lp;
    auto s = Synth(0.7, [&](double t, size_t i) {
      // Two bursts, at 0 and 0.35 s, each down to about 2% after 0.1 s.
      double a = std::max(0.0, std::exp(-t * 40)) + (t > 0.35 ? std::exp(-(t - 0.35) * 40) : 0);
      return lp(Noise(2, i), 0.15) * 3 * a;
    });
    v.push_back({"step", Pcm(s)});
  }
  {
    // A small bell: inharmonic partials dying away.
    auto s = Synth(1.8, [](double t, size_t) {
      double v = 0;
      // Each row is a frequency ratio to 880 Hz, an amplitude and a decay rate per second. The
      // highest partial, about 7858 Hz, stays under half the sample rate, so it does not alias.
      const double parts[][3] = {{1, 1, 3}, {2.76, 0.5, 5}, {5.4, 0.25, 8}, {8.93, 0.12, 12}};
      for (const auto& p : parts) v += p[1] * std::exp(-t * p[2]) * std::sin(2 * M_PI * 880 * p[0] * t);
      return 0.6 * v;
    });
    std::vector<int16_t> stereo;
    // The right channel gets three quarters of the left: 1000 becomes 750. The product is worked
    // out as int, so it cannot overflow 16 bits.
    for (int16_t x : s) stereo.insert(stereo.end(), {x, static_cast<int16_t>(x * 3 / 4)});
    // Stored compressed when the encoder is there, as some of the game's effects are.
    auto ima = EncodedWave(0x11, kRate, 2, stereo);
    v.push_back({"chime", ima.empty() ? PcmWave(kRate, 16, 2, Le(stereo)) : ima});
  }
  {
    Lowpass lp;
    auto s = Synth(2.5, [&](double t, size_t i) {
      // Stays within 0..1 and drives both the loudness and the filter, whose k moves between 0.02
      // and 0.05, so stronger gusts also sound brighter.
      double swell = 0.5 + 0.5 * std::sin(t * 2.3) * std::sin(t * 0.9 + 1);
      return lp(Noise(3, i), 0.02 + 0.03 * swell) * 6 * swell * std::min(1.0, t * 2) * std::min(1.0, (2.5 - t) * 2);
    });
    v.push_back({"wind", Pcm(s)});
  }
  {
    Lowpass lp;
    // Half a sine over the whole length starts and ends at zero, which avoids clicks.
    auto s = Synth(0.35, [&](double t, size_t i) { return lp(Noise(4, i), 0.5) * std::sin(M_PI * t / 0.35) * 0.8; });
    v.push_back({"page", Pcm(s)});
  }
  return v;
}

std::vector<uint8_t> Voice(const std::string& speaker, int characters, uint32_t seed, bool compressed) {
  // Any other speaker name falls to 245 Hz.
  const double base = speaker == "SAKA" ? 115 : speaker == "MIOS" ? 290 : 245;
  // Counts below 2, negative ones too, are raised to 2, so the shortest voice lasts 0.52 s; 10
  // characters last 1.4 s.
  const double seconds = 0.3 + 0.11 * std::max(characters, 2);
  // Vowel formants (a, i, u, e, o).
  const double formants[5][2] = {{800, 1200}, {300, 2300}, {350, 1300}, {500, 1900}, {500, 900}};
  double phase = 0;
  // The harmonics' weights through the vowel's formants, worked out again every 32 samples.
  std::vector<double> gains;
  auto s = Synth(seconds, [&](double t, size_t i) {
    const double mora = 0.11;
    // k numbers the current syllable and, with the seed, picks its vowel and pitch shift; in runs
    // from 0 to 1 inside it.
    int k = static_cast<int>(t / mora);
    double in = t / mora - k;
    // The pitch glides from 1.1 to 0.85 of the base over the whole line, on top of each syllable's
    // own shift.
    double pitch = base * (1.1 - 0.25 * t / seconds) * (0.95 + 0.1 * paint::Hash(seed, k, 2));
    if (i % 32 == 0) {
      // The remainder keeps the row inside the table even if the hash reaches 1: 5 becomes 0.
      const double* f = formants[static_cast<int>(paint::Hash(seed, k, 1) * 5) % 5];
      gains.clear();
      // Harmonics stop below 4000 Hz: a pitch of 250 Hz gets 15 of them. The list's length
      // therefore changes with the pitch.
      for (int h = 1; h * pitch < 4000; ++h) {
        double fh = h * pitch, a = (fh - f[0]) / 120, b = (fh - f[1]) / 180;
        // Each formant is a resonance curve that falls to half its height 120 Hz (first) or 180 Hz
        // (second) from its centre. Dividing by h weakens the higher harmonics.
        gains.push_back((1 / (1 + a * a) + 0.7 / (1 + b * b)) / h);
      }
    }
    phase += pitch / kRate;
    // Taking off whole cycles changes no harmonic, as each runs at a whole multiple of the phase.
    phase -= std::floor(phase);
    double v = 0;
    for (size_t h = 0; h < gains.size(); ++h) v += gains[h] * std::sin(2 * M_PI * static_cast<double>(h + 1) * phase);
    // The factor 1.15 closes the syllable at 87% of its time, so the vowel changes in silence. The
    // second factor fades the last 0.1 s.
    double env = std::sin(M_PI * std::clamp(in * 1.15, 0.0, 1.0)) * std::min(1.0, (seconds - t) * 10);
    return 0.9 * v * env;
  });
  if (compressed) {
    auto ms = EncodedWave(2, kRate, 1, s);
    if (!ms.empty()) return ms;
  }
  return Pcm(s);
}

WsmFile Music() {
  // Tunes of a few seconds over a soft pad: semitones from A3, one note per beat.
  auto tune = [](double seconds, double beat, const std::vector<int>& notes, int bass, double bright) {
    const int frames = static_cast<int>(kRate * seconds);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    const int perNote = static_cast<int>(kRate * beat);
    for (int i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      // The note list starts again when it runs out before the tune does.
      const int n = (i / perNote) % static_cast<int>(notes.size());
      // Twelve semitones double the frequency: 0 is 220 Hz, 12 is 440 Hz, -2 is about 196 Hz.
      const double hz = 220.0 * std::pow(2.0, notes[static_cast<size_t>(n)] / 12.0);
      const double inNote = static_cast<double>(i % perNote) / perNote;
      // A note rises over its first thirtieth and then decays to about 8% by its end.
      const double env = std::min(1.0, inNote * 30) * std::exp(-inNote * 2.5);
      const double lead = env * (std::sin(2 * M_PI * hz * t) + bright * 0.3 * std::sin(4 * M_PI * hz * t));
      // The pad is a root with a quieter fifth above it; a bass of -12 gives 55 and 82.5 Hz.
      const double pad = 0.25 * (std::sin(2 * M_PI * 110.0 * std::pow(2.0, bass / 12.0) * t) +
                                 0.5 * std::sin(2 * M_PI * 165.0 * std::pow(2.0, bass / 12.0) * t));
      // The loop joins smoothly: fade the ends.
      const double edge = std::min(1.0, std::min(t, seconds - t) * 8);
      pcm[2 * static_cast<size_t>(i)] = Clip(7000 * (lead * 0.8 + pad) * edge);
      pcm[2 * static_cast<size_t>(i) + 1] = Clip(7000 * (lead * 0.6 + pad * 1.1) * edge);
    }
    return pcm;
  };
  WsmFile f;
  // Length divided by beat matches the number of notes, here 8.0 / 0.5 = 16, so the loop ends on a
  // whole pass. Keep this when changing any of the three.
  auto title = tune(8.0, 0.5, {0, 3, 7, 12, 10, 7, 3, 5, 7, 3, 0, -2, 0, 3, 7, 5}, -12, 0.6);
  auto mansion = tune(9.6, 0.6, {0, 1, 5, 3, 1, 0, -4, -5, 0, 1, 5, 8, 7, 5, 3, 1}, -7, 0.3);
  auto moon = tune(8.0, 0.4, {7, 12, 14, 15, 14, 12, 10, 7, 5, 7, 10, 12, 10, 7, 5, 3, 2, 3, 5, 7}, -5, 0.8);
  auto ending = tune(9.6, 0.8, {0, 4, 7, 9, 7, 4, 5, 2, 0, 4, 7, 12}, 0, 0.5);
  auto bytes = [](const std::vector<int16_t>& s) { return Le(s); };
  f.waves.emplace_back(WsmPcmFormat(2, kRate, 16), bytes(title));
  // The encoder is given frames, hence the halved count of stereo samples. The block size of 1024
  // must be the same in the format and in the encoder call.
  f.waves.emplace_back(WsmImaAdpcmFormat(2, kRate, 1024), EncodeImaAdpcm(mansion.data(), mansion.size() / 2, 2, 1024),
                       16);
  f.waves.emplace_back(WsmPcmFormat(2, kRate, 16), bytes(moon));
  f.waves.emplace_back(WsmImaAdpcmFormat(2, kRate, 1024), EncodeImaAdpcm(ending.data(), ending.size() / 2, 2, 1024));
  // The number beside each title is an index into the waves in the order they were added above.
  f.tracks = {
      {"\x83\x5e\x83\x43\x83\x67\x83\x8b", 0},              // タイトル
      {"\x96\xb6\x82\xcc\x8a\xd9", 1},                      // 霧の館
      {"\x8c\x8e\x82\xcc\x95\x94\x89\xae", 2},              // 月の部屋
      {"\x83\x47\x83\x93\x83\x66\x83\x42\x83\x93\x83\x4f", 3},  // エンディング
  };
  return f;
}

}  // namespace tools::sample
