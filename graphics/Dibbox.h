// The graphics engine: picture surfaces (TDIBUnit) and the engine object with its compositor
// (TDIBBox). Text, image packs, sprite sets, animations and movies add their parts to TDIBBox
// in the marked blocks below and put their code in their own Dibbox<Topic>.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Memory.h"

namespace platform {
class PresentTarget;
}
class TDIBBox;

// Rectangles as the platform's drawing calls take them; right and bottom are exclusive unless
// an operation says otherwise.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The 40-byte bitmap info header of a bitmap record, kept in a unit as read.
struct BITMAPINFOHEADER {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO) == 40 + 1024);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

class TDIBUnit;

// The device context of a DIB-section unit: drawing state bound to that unit's pixels.
struct TDeviceContext {
  TDIBUnit* Unit = nullptr;
  // Text: the GDI-style state kept in a device context (selected font, text colour, background
  // mode, character extra).
  platform::TextDC Text;
};

// A list that owns its elements: the owner's destructor deletes them with the list.
template <class T>
struct TOwnedList {
  std::vector<T*> Items;
  TOwnedList() = default;
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;
  ~TOwnedList() { Clear(); }
  void Clear() {
    for (T* p : Items) delete p;
    Items.clear();
  }
  int Count() const { return static_cast<int>(Items.size()); }
};

// One picture: a bottom-up device-independent bitmap of 8, 16, 24 or 32 bits per pixel,
// stored in a DIB section with its own device context or in movable memory. Pixel (x, y) lies
// at Bits + Pitch * (Height - 1 - y) + x * BytesPerPixel; bytes are blue, green, red, alpha.
class TDIBUnit {
 public:
  TDeviceContext* DC = nullptr;        // DIB-section mode only
  platform::HGLOBAL Bitmap = nullptr;  // the DIB section's pixel store, bound to DC
  int Width = 0;
  int Height = 0;
  int Pitch = 0;
  int BytesPerPixel = 0;
  int AlphaValid = 0;  // the fourth byte of each pixel is a meaningful alpha
  BITMAPINFO Info{};
  platform::HGLOBAL Memory = nullptr;  // movable-memory mode only
  uint8_t HasAlpha = 0;                // 4-byte pixels whose fourth byte is alpha
  uint8_t UseDIBSection = 0;
  uint8_t* Bits = nullptr;  // bottom row first; never null once the unit is sized
  std::string Name;
  int OffsetX = 0;
  int OffsetY = 0;
  int ClipX = 0;
  int ClipY = 0;
  RECT SrcRect{};
  RECT DstRect{};
  int DirtyMinX = 2000;
  int DirtyMinY = 2000;
  int DirtyMaxX = 0;
  int DirtyMaxY = 0;

  // Tests: the next this many DIB sections cannot be made (the unit falls back to memory).
  static inline int FailDIBSections = 0;
  // Largest pixel store a unit takes (bytes); anything larger is refused.
  static constexpr int64_t kMaxPixelBytes = 64 << 20;
  static constexpr int kMaxSide = 16384;

  TDIBUnit() = default;
  ~TDIBUnit();
  TDIBUnit(const TDIBUnit&) = delete;
  TDIBUnit& operator=(const TDIBUnit&) = delete;

  void SetUseDIBSection(bool on);
  // Sizes an empty unit once (zero-filled); 8, 16 and 32 bits keep their depth, anything else
  // gives 24 bits. Sizes of 0 or below, or beyond the limits, leave the unit empty.
  void Create(int width, int height, int bits);
  TDIBUnit* Clone() const;
  void ResetDirty();
  void AddDirtyBounds(RECT r);
  void AddDirtyRect(int x, int y, int w, int h);
  bool DirtyEmpty() const { return DirtyMaxX < DirtyMinX; }

  // Read one bitmap record at the handle's position. On success the handle stands at the
  // next record; on failure the unit is unchanged. The outcome shows in Width.
  void LoadFromHandle(int handle);
  void LoadFromHandleAndClose(int handle);
  void LoadBitmap(int handle, bool close);

  // Decodes a TX0 stream of sourceSize bytes into output (capacity outputSize). Returns -1 when
  // the magic is not "TX0", 0 when the version is not "4" (nothing written), W * H after
  // decoding, and kTX0Corrupt when the stream cannot be decoded within the two buffers
  // (output too small, input cut short, a copy from before the first byte or from a byte not
  // yet written). Copies that run past W * H stop there.
  static constexpr int kTX0Corrupt = -2;
  static int DecodeTX0(const uint8_t* source, size_t sourceSize, uint8_t* output, size_t outputSize);

  BITMAPINFO* GetBitmapInfo() { return &Info; }
  int GetBitCount() const { return Info.bmiHeader.biBitCount; }
  void Clear();

  // Address of pixel (x, y), null outside the surface.
  uint8_t* PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height || !Bits) return nullptr;
    return Bits + static_cast<ptrdiff_t>(Pitch) * (Height - 1 - y) + static_cast<ptrdiff_t>(x) * BytesPerPixel;
  }

 private:
  void Release();
  bool LoadRecord(int handle);
};

// Section headers of the other graphics units (text, image packs, sprite sets, animations,
// movie). Each is included from here only, so it sees TDIBUnit, RECT and the forward
// declaration of TDIBBox; code includes "graphics/Dibbox.h", never a section header itself.
// Text:
#include "graphics/DibboxText.h"
// Image packs:
#include "graphics/DibboxMbf.h"
// Animations:
#include "graphics/DibboxAnim.h"
// Movie:
#include "platform/Movie.h"

// The graphics engine object: the 640x480 screen, the surface list, the blend tables, and
// the compositor. A null surface argument means the screen where an operation says so.
class TDIBBox {
 public:
  int Width = 0;
  int Height = 0;
  std::vector<TDIBUnit*> Units;  // owned

  // Text (DibboxText.cpp): glyph matrix, text metrics, glyph bits and buffer, layouts,
  // current and default layout, the box font and the glyph cache.
  static constexpr size_t kGlyphBufferSize = 4096;
  MAT2 GlyphMatrix = IdentityMatrix();
  platform::TextMetrics TextMetric{};  // zero until the first BeginDraw
  uint8_t* GlyphBits = nullptr;
  std::vector<uint8_t> GlyphBuffer = std::vector<uint8_t>(kGlyphBufferSize);
  TOwnedList<tagTXTLAYOUT> Layouts;
  int CurrentIndex = -1;
  tagTXTLAYOUT* CurrentLayout = &DefaultLayout;
  tagTXTLAYOUT DefaultLayout{"Default"};
  std::unique_ptr<TFont> Font = std::make_unique<TFont>();  // the box font
  std::unique_ptr<TFontCash> FontCash;

  tagTXTLAYOUT* NewTxtLayout();
  void CalcTxtLayoutRect(tagTXTLAYOUT* layout);
  void ClearTxtLayouts();
  int GetTxtLayoutCount() const;
  tagTXTLAYOUT* GetTxtLayout(int index) const;
  tagTXTLAYOUT* FindTxtLayout(const std::string& name) const;
  void SelectTxtLayout(tagTXTLAYOUT* layout);
  void CreateFontCash(int n);
  void ClearFontCash();
  bool CheckGlyphOutline();

  void BeginText(tagTXTLAYOUT* layout, int line, const char* text);
  bool BeginDraw(TDIBUnit* unit, tagTXTLAYOUT* layout, int dx, int dy);
  int DrawChar(tagTXTLAYOUT* layout, uint16_t code);
  void NewLine(tagTXTLAYOUT* layout);
  void EndDraw(tagTXTLAYOUT* layout);
  int TextOut(TDIBUnit* unit, int x, int y, const char* text);
  int GlyphTextOut(TDIBUnit* unit, int x, int y, const char* text);
  void LayoutTextOut(TDIBUnit* unit, tagTXTLAYOUT* layout, const char* text);
  int PutGlyph(const platform::GlyphMetrics& metrics, TDIBUnit* unit, int x, int y);
  int PutGlyphAlpha(const platform::GlyphMetrics& metrics, TDIBUnit* unit, int x, int y);
  int PutGlyphMono(const platform::GlyphMetrics& metrics, TDIBUnit* unit, int x, int y);

  // The context text goes through: the screen's, or one of the box's own while the screen has
  // none; bound to the given unit's pixels. Text drawn into another unit binds the context
  // back to the screen afterwards, so that it never keeps a unit that may go away.
  platform::TextDC& TextContext(TDIBUnit* bindTo = nullptr);
  platform::TextDC OwnTextDC;
  std::vector<uint8_t> GlyphWork = std::vector<uint8_t>(TFontCash::kWorkSize);
  // End of text.

  uint8_t* Ramps[16] = {};  // 16 colour ramps of 65 entries (blue, green, red, 0), 1024 bytes apart
  uint8_t Gamma07[65] = {};
  uint8_t Gamma03[65] = {};
  uint8_t Palette[16][4] = {};  // blue, green, red, 0
  uint32_t Colors[16] = {};     // the palette as COLORREF (red in the low byte)
  uint8_t GlyphOutline = 0;
  uint8_t TextShadow = 1;

  // Movie (DibboxMovie.cpp): the display objects and the stream of platform/Movie.h, held as
  // shared references like the interfaces they stand for. Declared in this order, they also
  // go in the right order when the box is destroyed: the stream's parts first (which stops
  // the movie), then the display objects.
  platform::PresentTarget* MovieWnd = nullptr;
  std::shared_ptr<platform::MovieDisplay> DirectDraw;
  std::shared_ptr<platform::MovieSurface> Primary;
  std::shared_ptr<platform::MovieSurface> Offscreen;
  std::shared_ptr<platform::MovieClipper> Clipper;
  std::shared_ptr<platform::MovieStream> AMStream;
  std::shared_ptr<platform::MovieStream> MMStream;
  std::shared_ptr<platform::MovieVideo> VideoStream;
  std::shared_ptr<platform::MovieVideo> DDStream;
  std::shared_ptr<platform::MovieSample> Sample;
  std::shared_ptr<platform::MovieSurface> SampleSurface;
  RECT SampleRect{};
  uint8_t MoviePlaying = 0;
  uint8_t Windowed = 1;
  uint8_t MovieOpen = 0;
  uint8_t FramePending = 0;
  RECT WindowRect{};
  RECT SourceRect{};
  std::string LastError;
  platform::PresentTarget* PresentDC = nullptr;

  bool InitDirectDraw(platform::PresentTarget* wnd, int width, int height);
  bool ReleaseDirectDraw();
  bool InitMovieStream();
  int OpenMovie(const std::string& path);
  void PlayMovie();
  void StopMovie();
  void CloseMovie();
  void ShowMovieFrame();
  void PresentPending();
  void Present();
  // End of movie.

  uint8_t MMX = 0;
  TDIBUnit* Screen = nullptr;      // owned
  TDIBUnit* Background = nullptr;  // not owned

  // ---- Image packs (DibboxMbf.cpp) ----
  TOwnedList<TMBF> Packs;
  // Creates and registers a pack, also when it turns out empty.
  TMBF* LoadMBF(const std::string& path, int handle, const std::string& tag);
  // First registered pack whose tag equals tag without regard to case (locale-aware).
  TMBF* FindMBF(std::string_view tag) const;
  // Deletes the pack only when it is registered.
  void DeleteMBF(TMBF* pack);

  // ---- Sprite sets and animations (DibboxAnim.cpp) ----
  TBalRegistry Bals;
  TAnimRandom AnimRandom;  // random waits
  TBal* FindBal(std::string_view name) const;
  void StepSOANM(SOANM* anim);
  void EraseSOANM(SOANM* anim);
  void ResetSOANM(SOANM* anim);
  void ReleaseSOANM(SOANM* anim);
  bool HitSOANM(SOANM* anim, int x, int y);
  // A null destination means the screen.
  void PutBalPart(TDIBUnit* dest, TBal* bal, int part, int x, int y);
  // The blend of a 32-bit part image already placed at (x, y); cut at the right and bottom.
  void PutARGB(TDIBUnit* dest, const BITMAPINFOHEADER* header, const uint8_t* bits, int x, int y);
  void DrawBalCelIndex(TDIBUnit* dest, TBal* bal, int cel, int x, int y);
  void DrawBalCel(TDIBUnit* dest, TBal* bal, std::string_view name, int x, int y);
  void RestoreBalPart(TDIBUnit* dest, TDIBUnit* backdrop, TBal* bal, int part, int x, int y);
  void RestoreBalCel(TDIBUnit* dest, TDIBUnit* backdrop, TBal* bal, std::string_view name, int x, int y);
  bool HitBalPart(TBal* bal, int part, int ox, int oy, int px, int py) const;
  bool HitBalCel(TBal* bal, int cel, int ox, int oy, int px, int py) const;
  int FindBalPartAt(TBal* bal, int cel, int px, int py) const;

  uint8_t Mul[256][256] = {};
  int ColorIndex = 15;

  TDIBBox();
  ~TDIBBox();
  TDIBBox(const TDIBBox&) = delete;
  TDIBBox& operator=(const TDIBBox&) = delete;

  void CreateScreen(int width, int height);
  void SetMMX(bool on);

  // Surface list.
  TDIBUnit* NewUnit(int width, int height, const std::string& name);
  TDIBUnit* LoadUnit(int handle, const std::string& name);
  void DeleteUnit(TDIBUnit* unit);
  void CopyUnit(TDIBUnit* destination, TDIBUnit* source);

  // Compositing.
  void Put(TDIBUnit* destination, TDIBUnit* source, int x, int y);
  void PutHalf(TDIBUnit* destination, TDIBUnit* source, int x, int y);
  void PutHalfRect(TDIBUnit* destination, TDIBUnit* source, RECT rect);
  // area: left and top give the source position, right and bottom the width and height.
  void CopyRect(TDIBUnit* destination, int dx, int dy, TDIBUnit* source, RECT area);
  void HLine(TDIBUnit* destination, int x, int y, int length, uint32_t colour);
  void RestoreRect(TDIBUnit* destination, TDIBUnit* backdrop, TDIBUnit* sprite, int x, int y);
  void CrossFade(TDIBUnit* destination, TDIBUnit* a, TDIBUnit* b, int x, int y, int alpha, int mode);
  void Compose(TDIBUnit* destination, TDIBUnit* backdrop, TDIBUnit* sprite, int x, int y);
  void GetRect(TDIBUnit* destination, TDIBUnit* source, RECT area);
  bool Clip(TDIBUnit* destination, TDIBUnit* source, int x, int y);
  bool ClipRect(TDIBUnit* destination, TDIBUnit* source, RECT r, int x, int y);
  uint8_t* PixelAddress(TDIBUnit* unit, int x, int y) const;

  // Presentation.
  void Flush(platform::PresentTarget* dc);
  void Draw(platform::PresentTarget* dc, TDIBUnit* unit);

 private:
  void BuildTables();
  std::vector<uint8_t> RampBlock;
};
