// Running animations (SOANM): one sequence of a sprite set played at a point of the screen,
// stepped once per frame by the engine's command interpreter (TDIBBox::StepSOANM).
// Included from Dibbox.h; include that header, not this one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TBal;
struct tagANMCOMMAND;

struct SOANM {
  TBal* Bal = nullptr;  // one reference held
  std::string FullName;
  std::string SeqName;    // after the last '.'
  std::string OwnerName;  // before the last '.'
  int X = 0;
  int Y = 0;
  int Sequence = 0;
  int Step = 0;  // -1: stopped
  int Wait = 0;  // ticks still to wait; 0 or below: the next tick runs a command
  int Count = 1;
  const tagANMCOMMAND* LastDrawn = nullptr;  // the command whose picture is on the screen

  SOANM();
  ~SOANM();
  SOANM(const SOANM&) = delete;
  SOANM& operator=(const SOANM&) = delete;

  void SetBal(TBal* bal);
  void SetName(std::string_view text);
  void AddCount() { ++Count; }
};

// The runtime's pseudo-random generator for random waits: the C runtime's linear congruential
// rand (0 to 32767), seeded with 1 as an unseeded program is. Tests seed it or set Source.
struct TAnimRandom {
  uint32_t Seed = 1;
  std::function<int()> Source;  // when set, used instead
  int Next() {
    if (Source) return Source();
    Seed = Seed * 22695477u + 1u;
    return static_cast<int>((Seed >> 16) & 0x7FFF);
  }
};

// The sprite-set registry. Nothing in the game registers a set; one that is registered counts
// as a reference, released (not deleted outright) with the engine.
struct TBalRegistry {
  std::vector<TBal*> Items;
  TBalRegistry() = default;
  TBalRegistry(const TBalRegistry&) = delete;
  TBalRegistry& operator=(const TBalRegistry&) = delete;
  ~TBalRegistry();
  int Count() const { return static_cast<int>(Items.size()); }
};
