/*
 * Converts between CP932 and UTF-8 through iconv, and parses, compares and cuts up CP932 byte
 * strings. Code that looks for a delimiter, a quote or a dot steps with CharNext, because the
 * second byte of a double-byte character can equal an ASCII character. All conversions go through
 * Convert, which opens a fresh descriptor on each call. The cache in Cp932CodeToUnicode is shared
 * between callers and guarded by its own mutex.
 */
#include "platform/Text.h"

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace platform {

// Moves on by at least one byte while i is inside s, so loops built on it end. The byte after a
// lead byte is not checked.
size_t CharNext(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  if (IsLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) return i + 2;
  return i + 1;
}

namespace {

// The input must not view the bytes of out, which is cleared before they are read. On failure out
// stays empty.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // There is one iconv call and no retry with a larger buffer, so the space must cover the worst
  // case. Four bytes per input byte is enough even for UTF-32: one ASCII byte becomes 4, with 20
  // available.
  std::string buf(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buf.data();
  size_t dstLeft = buf.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  bool ok = r != static_cast<size_t>(-1) && srcLeft == 0;
  iconv_close(cd);
  if (!ok) return false;
  buf.resize(buf.size() - dstLeft);
  out = std::move(buf);
  return true;
}

}  // namespace

bool Cp932ToUtf8(std::string_view sjis, std::string& out) { return Convert("UTF-8", "CP932", sjis, out); }
bool Utf8ToCp932(std::string_view utf8, std::string& out) { return Convert("CP932", "UTF-8", utf8, out); }

std::string ToUtf8(std::string_view sjis) {
  std::string out;
  if (!Cp932ToUtf8(sjis, out)) return std::string(sjis);
  return out;
}

std::string ToCp932(std::string_view utf8) {
  std::string out;
  if (!Utf8ToCp932(utf8, out)) return std::string(utf8);
  return out;
}

uint32_t Cp932CodeToUnicode(uint16_t code) {
  static std::mutex m;
  static std::unordered_map<uint16_t, uint32_t> cache;
  // Held through the conversion as well, so lookup and insertion are one step.
  std::lock_guard<std::mutex> lock(m);
  auto it = cache.find(code);
  if (it != cache.end()) return it->second;
  std::string in;
  if (code > 0xFF) {
    in.push_back(static_cast<char>(code >> 8));
    in.push_back(static_cast<char>(code & 0xFF));
  } else {
    in.push_back(static_cast<char>(code));
  }
  std::string u;
  uint32_t cp = 0;
  // UTF-32LE fixes the byte order, so no byte order mark is written and exactly 4 bytes means one
  // scalar. A code that fails is cached as 0 and not tried again.
  if (Convert("UTF-32LE", "CP932", in, u) && u.size() == 4) {
    cp = static_cast<uint8_t>(u[0]) | static_cast<uint8_t>(u[1]) << 8 | static_cast<uint8_t>(u[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(u[3])) << 24;
  }
  cache.emplace(code, cp);
  return cp;
}

static bool IsBlank(char c) { return static_cast<uint8_t>(c) <= 32; }

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

// Stepping back by single bytes cannot cut a character in half: CP932 trail bytes start at 0x40,
// above the blanks.
std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::vector<std::string> SplitCommaText(std::string_view s) {
  // The string list's comma-text setter: blanks (1..32) and commas separate; a quoted item
  // keeps them; a comma after blanks ends the item, so "a , b" is two items and ",," makes
  // an empty one.
  std::vector<std::string> items;
  auto sep = [](char c) { uint8_t u = static_cast<uint8_t>(c); return u >= 1 && u <= 32; };
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && sep(s[i])) ++i;
  while (i < n) {
    std::string item;
    if (s[i] == '"') {
      ++i;
      while (i < n) {
        if (s[i] == '"') {
          if (i + 1 < n && s[i + 1] == '"') { item.push_back('"'); i += 2; continue; }
          ++i;
          break;
        }
        // Keep double-byte characters whole; a trail byte may equal '"'.
        size_t next = CharNext(s, i);
        item.append(s.substr(i, next - i));
        i = next;
      }
    } else {
      // A quote inside an unquoted item is kept as text. When s[i] is already a comma the loop
      // takes nothing, so "a,,b" gives a, an empty item and b.
      while (i < n && s[i] != ',' && !sep(s[i])) {
        size_t next = CharNext(s, i);
        item.append(s.substr(i, next - i));
        i = next;
      }
    }
    items.push_back(std::move(item));
    while (i < n && sep(s[i])) ++i;
    if (i < n && s[i] == ',') {
      ++i;
      while (i < n && sep(s[i])) ++i;
      if (i >= n) items.emplace_back();  // a trailing comma leaves one empty item
    }
  }
  return items;
}

bool StrToInt(std::string_view s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) { neg = s[i] == '-'; ++i; }
  int base = 10;
  if (i < s.size() && s[i] == '$') { base = 16; ++i; }
  else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) { base = 16; i += 2; }
  else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) { base = 16; ++i; }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Before this step v is at most 0xFFFFFFFF, so the 64-bit product cannot overflow ahead of the
    // range check.
    v = v * base + d;
    // Hex may spell any 32-bit pattern; decimal must fit the signed range.
    if (base == 16 ? v > 0xFFFFFFFFLL : v > (neg ? 2147483648LL : 2147483647LL)) return false;
  }
  if (base == 16) {
    int32_t r = static_cast<int32_t>(static_cast<uint32_t>(v));
    // Negating as unsigned avoids signed overflow for $80000000, which has no positive
    // counterpart. "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1.
    value = neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(r)) : r;
  } else {
    value = static_cast<int32_t>(neg ? -v : v);
  }
  return true;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return StrToInt(s, v) ? v : def;
}

namespace {

// Folds one character code (single byte, or lead*256+trail) for the name compare.
uint32_t FoldCode(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 0x8281 && c <= 0x829A) return c - 0x8281 + 0x8260;  // full-width a-z -> A-Z
  if (c >= 0x83BF && c <= 0x83D6) return c - 0x83BF + 0x839F;  // Greek small -> capital
  if (c >= 0x8470 && c <= 0x8491 && c != 0x847F) {            // Cyrillic small -> capital
    uint32_t k = c - 0x8470;
    // 0x847E has k = 14 and gives 0x844E; 0x8480 has k = 16, reduced to 15, and gives 0x844F, so
    // the capitals run on without a gap.
    if (k > 15) --k;  // the small letters skip 0x847F
    return 0x8440 + k;
  }
  return c;
}

}  // namespace

// Each character becomes one number, lead byte high, so single-byte characters sort before
// double-byte ones. Letters fold to capitals, which puts '_' (0x5F) after them: "a_" follows "ab".
// A string that is a prefix of the other is less.
int AnsiCompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t ni = CharNext(a, i), nj = CharNext(b, j);
    uint32_t ca = 0, cb = 0;
    for (size_t k = i; k < ni; ++k) ca = ca << 8 | static_cast<uint8_t>(a[k]);
    for (size_t k = j; k < nj; ++k) cb = cb << 8 | static_cast<uint8_t>(b[k]);
    ca = FoldCode(ca);
    cb = FoldCode(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
    i = ni;
    j = nj;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

int StringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (AnsiSameText(Items[i], s)) return static_cast<int>(i);
  return -1;
}

namespace {
// Position just past the last folder delimiter ('\', '/' or ':'), stepping by character.
size_t NameStart(std::string_view path) {
  size_t start = 0;
  // In the bytes 0x83 0x5C the second is not a backslash; stepping by byte would split the name
  // there.
  for (size_t i = 0; i < path.size(); i = CharNext(path, i)) {
    char c = path[i];
    if (c == '\\' || c == '/' || c == ':') start = i + 1;
  }
  return start;
}
}  // namespace

// The search starts after the folders, so a dot there is ignored: "a.b\c" with ".txt" gives
// "a.b\c.txt". The new extension brings its own dot, and an empty one strips the old.
std::string ChangeFileExt(std::string_view name, std::string_view ext) {
  size_t start = NameStart(name);
  size_t dot = std::string_view::npos;
  for (size_t i = start; i < name.size(); i = CharNext(name, i))
    if (name[i] == '.') dot = i;
  std::string r(name.substr(0, dot == std::string_view::npos ? name.size() : dot));
  r.append(ext);
  return r;
}

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }
std::string ExtractFilePath(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

}  // namespace platform
