// The typewriter: text records stored in their window's page and typed a few characters a
// step through the engine's pen, with the click and page marks, the speaker reset and link
// words; stored lines drawn again at once.
#include <cstring>

#include "sceneplayer/Sceaneplayer.h"

namespace {

constexpr uint8_t kTextRecord = 0x09;

// The bytes of a record's text, its NUL included: what every read of the markup stays inside.
int TextBytes(const uint8_t* record) { return record[0] > 2 ? record[0] - 2 : 0; }

// The speaker as a window record and a page header hold it: whole characters, at most 63 bytes.
std::string BoundedSpeaker(const std::string& speaker) {
  char field[kSpeakerBytes + 1];
  SetStateString(field, speaker);
  return StateString(field);
}

}  // namespace

void TSceanePlayer::TextRecord(const uint8_t* rec) {
  std::memcpy(MessageRecord, rec, kRecordBufferSize);
  const char* text = reinterpret_cast<const char*>(rec + 1);
  AddBacklogLine(std::string(text, strnlen(text, rec[0] > 1 ? rec[0] - 1u : 0u)));
  State = psTyping;
  if (!Box) return;
  if (!CurrentWindowData()) ActivateWindow(CurrentLayout);
  tagTXTLAYOUT* layout = CurrentLayout;
  tagWINDOWDATA* w = CurrentWindowData();
  if (!layout || !w) return;
  if (layout->LineCount == 0) {
    if (VoiceCue[0] && !SkipThisStep)
      if (auto e = OnVoice) e(VoiceCue);
    const std::string speaker = BoundedSpeaker(layout->Speaker);
    const size_t len = speaker.size() + 3;
    w->Page[0] = static_cast<char>(len);
    w->Page[1] = static_cast<char>(kTextRecord);
    std::memcpy(w->Page + 2, speaker.data(), speaker.size());
    w->Page[len - 1] = 0;
    w->WritePos = static_cast<uint32_t>(len);
    w->Entries = 1;
  }
  // A page that would run past its store (a novel page without page marks) keeps the lines
  // that fit; the rest is typed but not stored.
  const uint8_t len = MessageRecord[0];
  if (len >= 2 && w->WritePos <= kPageSize && len <= kPageSize - w->WritePos) {
    std::memcpy(w->Page + w->WritePos, MessageRecord, len);
    w->WritePos += len;
    ++w->Entries;
  }
  Box->BeginText(layout, layout->LineCount, reinterpret_cast<const char*>(MessageRecord + 2));
  TypeCounter = 0;
}

void TSceanePlayer::TypeMessage(tagTXTLAYOUT* layout) {
  // Nothing to type into: the line is passed over rather than waited on for good.
  if (!Box || !layout) {
    State = psRun;
    return;
  }
  if (TypeDelay > 0) {
    if (TypeCounter < TypeDelay) {
      ++TypeCounter;
      return;
    }
    TypeCounter = 0;
  }
  if (!CurrentWindowData()) {
    ActivateWindow(nullptr);
    layout = CurrentLayout;
  }
  tagWINDOWDATA* w = CurrentWindowData();
  if (!layout || !w) {
    State = psRun;
    return;
  }
  SetStateString(w->Speaker, layout->Speaker);
  if (layout->LineCount == 0 && layout->CharCount == 0) {
    ClearLinkWords();
    if (NovelWindow) {
      ShowHalfBg();
      KeepScreenInMsg();
      if (auto e = OnStateChange) e(this);
    } else if (CommandBarShown) {
      ShowWindowFrame();
    } else {
      OpenWindow();
      if (auto e = OnStateChange) e(this);
    }
    TypeDelay = AutoMode ? AutoMessageSpeed : MessageSpeed;
    TypeCounter = 0;
    if (!layout->Speaker.empty()) DrawText(layout, layout->Speaker);
    Box->NewLine(layout);
  }
  const int characters = TypeDelay == 0 || SkipThisStep || Flushing ? 256 : 1;
  SyncMouseAnims();
  Box->BeginDraw(nullptr, layout, 0, 0);
  ReadMarkup(layout, MessageRecord, true, characters);
  Box->EndDraw(layout);
  Dirty = true;
}

void TSceanePlayer::ReadMarkup(tagTXTLAYOUT* layout, const uint8_t* record, bool typing, int characters) {
  const uint8_t* text = record + 2;
  const int end = TextBytes(record);
  auto at = [&](int i) -> uint8_t { return i >= 0 && i < end ? text[i] : 0; };
  int drawn = 0;
  for (;;) {
    const int i = layout->CharCount;
    const uint8_t c = at(i);
    if (c == 0) {
      State = psRun;
      ++layout->LineCount;
      if (layout->LineCount >= layout->Rows || PeekType() == 'L') {
        if (auto e = OnWait) e(this);
        if (typing) layout->Speaker.clear();
        State = psClickWait;
      }
      return;
    }
    const uint8_t next = at(i + 1);
    // A lead byte, '/' or '[' right before the end stands alone: it never takes the NUL.
    const bool pair = next != 0;
    if (platform::IsLeadByte(c)) {
      if (!pair) {
        layout->CharCount += 1;
        continue;
      }
      layout->CharCount += 2;
      Box->DrawChar(layout, static_cast<uint16_t>(c << 8 | next));
      if (LinkCollecting && LinkBuffer.size() + 2 <= kLinkWordBytes) {
        LinkBuffer += static_cast<char>(c);
        LinkBuffer += static_cast<char>(next);
        LinkWritePos = static_cast<int>(LinkBuffer.size());
      }
      if (typing && ++drawn >= characters) return;
      continue;
    }
    if (c == '/' && pair) {
      layout->CharCount += 2;
      if (next == 'c') {
        State = psClickMark;
        if (auto e = OnWait) e(this);
        return;
      }
      if (next == 'p') {
        State = psPageMark;
        if (typing) AddBacklogBreak();
        if (auto e = OnWait) e(this);
        return;
      }
      if (next == 'r' && typing) {
        State = psPageMark;
        layout->Speaker.clear();
        return;
      }
      if (next == 'l' && !typing) {
        State = psRun;
        ++layout->LineCount;
        return;
      }
      continue;
    }
    if (c == '[' && pair) {
      // Typing takes both bytes; a stored line counts only the '[' and reads the next byte
      // again on its own.
      layout->CharCount += typing ? 2 : 1;
      if (next == 'L') OpenLinkWord(layout);
      continue;
    }
    layout->CharCount += 1;
    if (c == ']') {
      layout->ColorIndex = 15;
      CloseLinkWord(typing && CurrentLayout ? CurrentLayout : layout);
    }
  }
}

void TSceanePlayer::OpenLinkWord(tagTXTLAYOUT* layout) {
  // A second "[L" before the "]" starts the word again.
  delete CurrentLinkWord;
  CurrentLinkWord = new LINKWORDS;
  CurrentLinkWord->Left = layout->PenX;
  CurrentLinkWord->Top = layout->PenY;
  LinkBuffer.clear();
  LinkWritePos = 0;
  layout->ColorIndex = 5;
  LinkCollecting = true;
}

void TSceanePlayer::CloseLinkWord(tagTXTLAYOUT* layout) {
  if (!LinkCollecting || !CurrentLinkWord) return;
  CurrentLinkWord->Word = LinkBuffer;
  CurrentLinkWord->Right = layout->PenX;
  CurrentLinkWord->Bottom = layout->PenY + FontPixels(*layout->Font) + 2;
  LinkCollecting = false;
  LinkWords.push_back(CurrentLinkWord);
  CurrentLinkWord = nullptr;
}

void TSceanePlayer::DrawMessageLine(tagTXTLAYOUT* layout, const uint8_t* record) {
  if (!Box || !layout || !record) return;
  Box->BeginDraw(nullptr, layout, 0, 0);
  ReadMarkup(layout, record, false, 0);
  Box->EndDraw(layout);
  Dirty = true;
}

void TSceanePlayer::DrawText(tagTXTLAYOUT* layout, const std::string& text) {
  if (!Box || !layout) return;
  Box->BeginDraw(nullptr, layout, 0, 0);
  for (size_t i = 0; i < text.size() && text[i] != '/' && text[i] != 0;) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (platform::IsLeadByte(c) && i + 1 < text.size()) {
      Box->DrawChar(layout, static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(text[i + 1])));
      i += 2;
    } else {
      ++i;
    }
  }
  Box->EndDraw(layout);
}

void TSceanePlayer::AddMessageLine(tagWINDOWDATA& window, const uint8_t* entry) {
  if (!entry) return;
  const uint8_t len = entry[0];
  // The entry may lie in the window's own page: it is copied out before the page is written.
  std::memcpy(MessageRecord, entry, len);
  std::memset(MessageRecord + len, 0, sizeof MessageRecord - len);
  if (len < 2 || MessageRecord[1] != kTextRecord) return;
  tagTXTLAYOUT* layout = WindowLayout(window);
  if (!layout || !Box) return;
  if (layout->LineCount == 0) {
    window.WritePos = 0;
    window.Entries = 0;
  }
  if (window.WritePos <= kPageSize && len <= kPageSize - window.WritePos) {
    std::memcpy(window.Page + window.WritePos, MessageRecord, len);
    window.WritePos += len;
    ++window.Entries;
  }
  Box->BeginText(layout, layout->LineCount, reinterpret_cast<const char*>(MessageRecord + 2));
  DrawMessageLine(layout, MessageRecord);
}

void TSceanePlayer::ClearLinkWords() {
  for (LINKWORDS* w : LinkWords) delete w;
  LinkWords.clear();
  delete CurrentLinkWord;
  CurrentLinkWord = nullptr;
  LinkBuffer.clear();
  LinkWritePos = 0;
  LinkCollecting = false;
  HoverLinkWord = nullptr;
  DeleteSurface(LinkSaveUnder);
}

void TSceanePlayer::FlushMessage() {
  if (State != psTyping) return;
  // A page that begins in this call sets its own pace, which then stays; otherwise the pace
  // in force comes back.
  const bool pageStart = CurrentLayout && CurrentLayout->LineCount == 0 && CurrentLayout->CharCount == 0;
  const int saved = TypeDelay;
  TypeDelay = 0;
  Flushing = true;
  TypeMessage(CurrentLayout);
  Flushing = false;
  if (!pageStart) TypeDelay = saved;
}
