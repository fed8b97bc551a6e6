// Shift-JIS (code page 932) text: the byte strings every part of the game works in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Lead bytes of a double-byte character; fixed ranges, not the locale's.
constexpr bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Index just past the character that starts at i (a lead byte at the very end counts alone).
size_t CharNext(std::string_view s, size_t i);

// CP932 <-> UTF-8 through iconv. Invalid input yields false and an empty result.
bool Cp932ToUtf8(std::string_view sjis, std::string& out);
bool Utf8ToCp932(std::string_view utf8, std::string& out);
// Conveniences that give back the input unchanged when it does not convert.
std::string ToUtf8(std::string_view sjis);
std::string ToCp932(std::string_view utf8);
// One double-byte or single-byte CP932 code (lead*256+trail) to a Unicode scalar; 0 if none.
uint32_t Cp932CodeToUnicode(uint16_t code);

// Trim: strip characters of code 32 or less.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// The string list's comma text: items separated by commas and runs of characters 1..32;
// an item in double quotes may hold them and "" inside stands for one quote; ",," gives an
// empty item.
std::vector<std::string> SplitCommaText(std::string_view s);

// StrToInt: optional leading blanks (code 32 only), optional sign, decimal digits, or hex as
// "$1F", "0x1F" or "x1F". Trailing characters, an empty number or a value outside 32 bits
// fail. Returns false on failure, leaving value untouched.
bool StrToInt(std::string_view s, int32_t& value);
int32_t StrToIntDef(std::string_view s, int32_t def);

// The locale-aware case-insensitive compare of names (tags, sprite-set and sequence names):
// ASCII letters, full-width Latin letters and the Greek and Cyrillic letters of CP932 are
// folded; everything else compares by code. <0, 0, >0 like strcmp.
int AnsiCompareText(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

// ASCII-only upper-case folding, for names of archive members, pictures and sound effects.
std::string UpperAscii(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);

// The string list: unsorted, IndexOf ignores case as AnsiCompareText does.
struct StringList {
  std::vector<std::string> Items;
  int Count() const { return static_cast<int>(Items.size()); }
  int Add(std::string s) { Items.push_back(std::move(s)); return Count() - 1; }
  int IndexOf(std::string_view s) const;
  void Clear() { Items.clear(); }
  std::string& operator[](int i) { return Items[static_cast<size_t>(i)]; }
  const std::string& operator[](int i) const { return Items[static_cast<size_t>(i)]; }
};

// File-name helpers that step by character, since 0x5C can be a trail byte.
std::string ChangeFileExt(std::string_view name, std::string_view ext);
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // keeps the trailing separator

}  // namespace platform
