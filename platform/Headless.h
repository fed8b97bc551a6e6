// Which form of every platform module runs: the real one, or the headless one of tests and CI
// (no display, no sound card, no programs started). The environment decides once, at the first
// question: MORVANEL_HEADLESS set and not "0" means headless. Tests may switch it.
#pragma once

namespace platform {

bool Headless();
void SetHeadless(bool on);

// Sets the switch for its lifetime and puts the previous value back.
class ScopedHeadless {
 public:
  explicit ScopedHeadless(bool on) : saved_(Headless()) { SetHeadless(on); }
  ~ScopedHeadless() { SetHeadless(saved_); }
  ScopedHeadless(const ScopedHeadless&) = delete;
  ScopedHeadless& operator=(const ScopedHeadless&) = delete;

 private:
  bool saved_;
};

}  // namespace platform
