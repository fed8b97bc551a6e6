// Cels and sequences of a sprite set: the "ANM" block of a BAL file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One command of a sequence, 16 bytes as held in memory (and stored from block version 3 on).
struct tagANMCOMMAND {
  uint16_t Op = 0;
  uint16_t Param = 0;
  uint16_t Wait = 0;
  uint16_t Extra[5] = {4096, 4096, 0, 0, 0};  // carried, not interpreted
};
static_assert(sizeof(tagANMCOMMAND) == 16);

// One placement of a part inside a cel, 8 bytes.
struct tagANMCELPART {
  uint16_t Part = 0;    // index into the DB0 directory
  uint16_t Unused = 0;  // not interpreted
  int16_t DX = 0;
  int16_t DY = 0;
};
static_assert(sizeof(tagANMCELPART) == 8);

struct tagANMSEQUENCE {
  std::string Name;  // at most 27 bytes
  std::vector<tagANMCOMMAND> Commands;
};

struct tagANMCEL {
  std::string Name;  // at most 27 bytes (11 in the short record of old blocks)
  std::vector<tagANMCELPART> Parts;
};

class TAnm {
 public:
  // Owned; command and placement addresses stay fixed until the next Load or Clear.
  std::vector<std::unique_ptr<tagANMSEQUENCE>> Sequences;
  std::vector<std::unique_ptr<tagANMCEL>> Cels;
  int Version = 0;  // of the block read last

  // A new object holds the sequence "Untitled0" (one stop command) and the cel "0".
  TAnm();
  TAnm(const TAnm&) = delete;
  TAnm& operator=(const TAnm&) = delete;

  void ClearSequences() { Sequences.clear(); }
  void ClearCels() { Cels.clear(); }
  int AddSequence();
  int AddCel();

  int GetSequenceCount() const { return static_cast<int>(Sequences.size()); }
  int GetCelCount() const { return static_cast<int>(Cels.size()); }
  tagANMSEQUENCE* GetSequence(int i) const;
  tagANMCEL* GetCel(int i) const;
  tagANMCOMMAND* GetCommand(int seq, int step) const;
  tagANMCELPART* GetCelPart(int cel, int n) const;
  int GetCommandCount(int seq) const;
  int GetCelPartCount(int cel) const;

  // Reads the block at the handle's position; the handle stays open. A wrong magic keeps what
  // the object held. A block cut short keeps the records read whole before the cut and
  // returns false, so stored counts never outrun the file.
  bool Load(int handle);
};
