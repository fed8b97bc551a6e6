// The saved state block: what the scene shows, as save files hold it. The structs mirror the
// file layout and are checked against it; the bytes of a file are read and written field by
// field, little-endian, never as a copy of host memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct tagCGDATA {
  char Name[32];
  int16_t X, Y;
};
struct tagWINDOWDATA {
  int32_t LayoutIndex;
  char Face[32];
  int32_t Entries;
  char Speaker[64];
  char Page[2048];
  uint32_t WritePos;  // offset in Page of the next free byte; never an address
};
struct tagPARTSDATA {
  char Owner[32];
  char Item[32];
  int16_t X, Y;
  int16_t Kind;  // 0 cel, 1 image, 2 animation
};
struct tagBUTTONDATA {
  char Name[48];
  char Label[64];
  char Target[128];
  int16_t X, Y;
  int16_t Rect[4];  // left, top, right, bottom
  int16_t Kind;
};

inline constexpr int kCGRecords = 16;
inline constexpr int kWindowRecords = 8;
inline constexpr int kPartsRecords = 25;
inline constexpr int kButtonRecords = 64;
inline constexpr size_t kPageSize = 2048;

struct tagSCENESTATE {
  int32_t CurrentWindow;
  int32_t State;
  int32_t CGCount;
  int32_t WindowCount;
  int32_t PartsCount;
  int32_t Reserved;  // always 0
  int32_t ButtonCount;
  int32_t CallDepth;  // entries of the call stack + 1
  int32_t Mode;
  tagCGDATA CG[kCGRecords];
  tagWINDOWDATA Windows[kWindowRecords];
  tagPARTSDATA Parts[kPartsRecords];
  uint8_t Zero[42];
  tagBUTTONDATA Buttons[kButtonRecords];
};

inline constexpr size_t kSceneStateSize = 35908;

static_assert(sizeof(tagCGDATA) == 36 && offsetof(tagCGDATA, X) == 32 && offsetof(tagCGDATA, Y) == 34);
static_assert(sizeof(tagWINDOWDATA) == 2156 && offsetof(tagWINDOWDATA, Face) == 4 &&
              offsetof(tagWINDOWDATA, Entries) == 36 && offsetof(tagWINDOWDATA, Speaker) == 40 &&
              offsetof(tagWINDOWDATA, Page) == 104 && offsetof(tagWINDOWDATA, WritePos) == 2152);
static_assert(sizeof(tagPARTSDATA) == 70 && offsetof(tagPARTSDATA, Item) == 32 && offsetof(tagPARTSDATA, X) == 64 &&
              offsetof(tagPARTSDATA, Y) == 66 && offsetof(tagPARTSDATA, Kind) == 68);
static_assert(sizeof(tagBUTTONDATA) == 254 && offsetof(tagBUTTONDATA, Label) == 48 &&
              offsetof(tagBUTTONDATA, Target) == 112 && offsetof(tagBUTTONDATA, X) == 240 &&
              offsetof(tagBUTTONDATA, Y) == 242 && offsetof(tagBUTTONDATA, Rect) == 244 &&
              offsetof(tagBUTTONDATA, Kind) == 252);
static_assert(sizeof(tagSCENESTATE) == kSceneStateSize && offsetof(tagSCENESTATE, State) == 4 &&
              offsetof(tagSCENESTATE, CGCount) == 8 && offsetof(tagSCENESTATE, WindowCount) == 12 &&
              offsetof(tagSCENESTATE, PartsCount) == 16 && offsetof(tagSCENESTATE, Reserved) == 20 &&
              offsetof(tagSCENESTATE, ButtonCount) == 24 && offsetof(tagSCENESTATE, CallDepth) == 28 &&
              offsetof(tagSCENESTATE, Mode) == 32 && offsetof(tagSCENESTATE, CG) == 36 &&
              offsetof(tagSCENESTATE, Windows) == 612 && offsetof(tagSCENESTATE, Parts) == 17860 &&
              offsetof(tagSCENESTATE, Zero) == 19610 && offsetof(tagSCENESTATE, Buttons) == 19652);

// The block as file bytes (kSceneStateSize of them) and back. The 42 filler bytes are always
// written as zeros and read as zeros.
void WriteSceneState(const tagSCENESTATE& state, uint8_t* out);
void ReadSceneState(const uint8_t* in, tagSCENESTATE& state);

// A string field: at most N - 1 bytes, never cutting a double-byte character, NUL-terminated
// and zero-filled to the end so that files stay deterministic.
void SetStateString(char* field, size_t size, std::string_view s);
template <size_t N>
void SetStateString(char (&field)[N], std::string_view s) {
  SetStateString(field, N, s);
}
// A string field as stored; a field without its NUL (a damaged file) ends at the field's end.
template <size_t N>
std::string StateString(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Removes the window record of a layout, the later ones moving down one place; the current
// window then names the record before it (or the first), and 0 when none is left. False when
// the layout has no record; currentGone: the current window's own record went.
bool DropWindowRecord(tagSCENESTATE& state, int32_t layoutIndex, bool* currentGone = nullptr);

// The end of a window's page: the sum of the length bytes of its first Entries entries, so a
// stored WritePos is never trusted. Stops at an entry that breaks the page (a length below 2
// or past its end).
uint32_t PageWritePos(const tagWINDOWDATA& window);
