// TMenuMan: a menu of image buttons made from one image pack. The names of the pack's pictures
// say which item each belongs to and in which state it shows ("N_KEY", "F_KEY", ...). The menu
// owns no window: it draws, tests and reports only when its owner calls it.
#pragma once
#include <cstdint>
#include <string>

#include "graphics/Dibbox.h"
#include "sceneplayer/SceaneplayerEvent.h"

// Kinds of item pictures, as bits of tagMENUITEM::Flags.
enum : uint32_t { mfS = 1, mfD = 2, mfN = 4, mfF = 8, mfP = 16 };

// Codes of OnClick besides an item index.
inline constexpr int kMenuCancel = 99;
inline constexpr int kMenuNoItems = 100;
// Longest item key kept.
inline constexpr size_t kMenuKeyMax = 128;

// One button. Its pictures belong to the menu's pack.
struct tagMENUITEM {
  uint8_t Visible = 1;
  uint8_t Enabled = 1;
  uint8_t Focused = 0;
  uint8_t Pressed = 0;
  uint8_t Checked = 0;
  uint8_t Toggle = 0;
  TDIBUnit* ImageS = nullptr;  // checked or pressed
  TDIBUnit* ImageD = nullptr;  // disabled
  TDIBUnit* ImageN = nullptr;  // normal
  TDIBUnit* ImageF = nullptr;  // focused
  TDIBUnit* ImageP = nullptr;  // drawn over a focused item
  uint32_t Flags = 0;
  std::string Key;
  int Order = 0;
};

// A picture of kind 'O': collected, never drawn.
struct tagPARTSITEM {
  TDIBUnit* Image = nullptr;
  std::string Key;
  int Order = 0;
};

class TMenuMan;
using TMenuCodeEvent = TEvent<void(int)>;
using TMenuNotifyEvent = TEvent<void(TMenuMan*)>;

class TMenuMan {
 public:
  TMBF* Pack = nullptr;  // owned, not registered with the engine
  TDIBBox* Box = nullptr;
  TOwnedList<tagMENUITEM> Items;
  TOwnedList<tagPARTSITEM> Parts;
  TDIBUnit* Background = nullptr;  // the pack's base image, or null
  uint8_t Active = 0;
  uint8_t Locked = 0;
  uint8_t CancelOnRight = 0;
  TMenuCodeEvent OnClick;    // item index, kMenuCancel or kMenuNoItems
  TMenuCodeEvent OnFocus;    // the focused item
  TMenuCodeEvent OnUnfocus;  // always -1
  TMenuNotifyEvent OnDestroy;
  std::string Name;
  int Focus = -1;
  int LastX = 0, LastY = 0;
  std::string Label;  // key of the focused or clicked item, "CANCEL", "all" or ""

  explicit TMenuMan(TDIBBox* box);
  ~TMenuMan();
  TMenuMan(const TMenuMan&) = delete;
  TMenuMan& operator=(const TMenuMan&) = delete;

  // Builds the menu from the pack at the handle's position and closes the handle. path names
  // the file the handle reads (the archive for a member of it). The pack is always read
  // whole: the items keep pointers to every picture for the menu's life.
  void Load(const std::string& name, int handle, const std::string& path = "");
  void Clear();
  void ClearItems();
  void ClearParts();
  void Draw();
  // The hover test; true when the focus changed (and the menu was drawn).
  bool MouseMove(int x, int y);
  bool MouseMoveEvent(void* sender, TShiftState shift, int x, int y);
  // The click on the focus of the last MouseMove; true when the menu took it.
  bool MouseDown(void* sender, int button, TShiftState shift, int x, int y);
  int IndexOfItem(const std::string& key) const;
  std::string GetItemName(int index) const;
  int GetItemCount() const { return Items.Count(); }
  void SetItemEnabled(int index, bool on);
  void SetItemChecked(int index, bool on);
  void SetActive(bool on) { Active = on ? 1 : 0; }
  TDIBUnit* GetBackground() const { return Background; }

  // The picture an item shows in its present state, or null.
  static TDIBUnit* StateImage(const tagMENUITEM& item);
};
