// Movie playback of the engine: the display objects, the stream and its sample, and the frame
// step that paces the frame loop while a movie plays. Frames go straight to the window, never
// through the screen surface.
#include <exception>

#include "graphics/Dibbox.h"
#include "platform/Movie.h"
#include "platform/Window.h"

namespace {

// Set-up failure texts.
constexpr const char* kErrDirectDraw = "\x44\x69\x72\x65\x63\x74\x44\x72\x61\x77\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8\x94\x73";  // DirectDrawの初期化に失敗
constexpr const char* kErrCooperative = "\x8b\xad\x92\xb2\x83\x8c\x83\x78\x83\x8b\x82\xcc\x90\xdd\x92\xe8\x82\xc9\x8e\xb8\x94\x73";  // 強調レベルの設定に失敗
constexpr const char* kErrClipper = "\x83\x4e\x83\x8a\x83\x62\x83\x70\x81\x5b\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73";  // クリッパーの作成に失敗
constexpr const char* kErrPrimary = "\x83\x76\x83\x89\x83\x43\x83\x7d\x83\x8a\x83\x54\x81\x5b\x83\x74\x83\x46\x83\x58\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xc8\x82\xa2";  // プライマリサーフェスが作成できない
constexpr const char* kErrOffscreen = "\x95\x60\x89\xe6\x97\x70\x83\x54\x81\x5b\x83\x74\x83\x46\x83\x58\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xc8\x82\xa2";  // 描画用サーフェスが作成できない
constexpr const char* kErrStream = "\x49\x41\x4d\x4d\x75\x6c\x74\x69\x4d\x65\x64\x69\x61\x83\x43\x83\x93\x83\x5e\x83\x74\x83\x46\x81\x5b\x83\x58\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94\x73";  // IAMMultiMediaインタフェースの取得に失敗
constexpr const char* kErrStreamInit = "\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x82\xcc\x83\x5a\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76\x82\xc9\x8e\xb8\x94\x73";  // ストリームのセットアップに失敗
constexpr const char* kErrAddVideo = "\x83\x76\x83\x89\x83\x43\x83\x7d\x83\x8a\x83\x72\x83\x66\x83\x49\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x82\xaa\x92\xc7\x89\xc1\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // プライマリビデオストリームが追加できません
constexpr const char* kErrAddAudio = "\x83\x66\x83\x74\x83\x48\x83\x8b\x83\x67\x83\x54\x83\x45\x83\x93\x83\x68\x83\x8c\x83\x93\x83\x5f\x83\x89\x82\xaa\x92\xc7\x89\xc1\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // デフォルトサウンドレンダラが追加できません
constexpr const char* kErrOpenFile = "\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1";  // ストリームファイルが開けません
constexpr const char* kErrVideoStream = "\x83\x76\x83\x89\x83\x43\x83\x7d\x83\x8a\x83\x72\x83\x66\x83\x49\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x83\x43\x83\x93\x83\x5e\x81\x5b\x83\x74\x83\x46\x83\x43\x83\x58\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // プライマリビデオストリームインターフェイスが取得できません
constexpr const char* kErrDDStream = "\x44\x69\x72\x65\x63\x74\x44\x72\x61\x77\x83\x81\x83\x66\x83\x42\x83\x41\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x83\x43\x83\x93\x83\x5e\x81\x5b\x83\x74\x83\x46\x83\x43\x83\x58\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // DirectDrawメディアストリームインターフェイスが取得できません
constexpr const char* kErrSample = "\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x83\x54\x83\x93\x83\x76\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // ストリームサンプルの作成ができません
constexpr const char* kErrSampleSurface = "\x83\x54\x83\x93\x83\x76\x83\x8b\x82\xa9\x82\xe7\x44\x69\x72\x65\x63\x74\x44\x72\x61\x77\x53\x75\x72\x66\x61\x63\x65\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // サンプルからDirectDrawSurfaceが取得できません

platform::MovieRect ToMovieRect(const RECT& r) { return platform::MovieRect{r.left, r.top, r.right, r.bottom}; }
RECT ToRect(const platform::MovieRect& r) { return RECT{r.Left, r.Top, r.Right, r.Bottom}; }

}  // namespace

// Builds the device, clipper, primary and offscreen surface in that order, since the later ones
// are made by the device. When DirectDraw is already set it returns true at once and ignores the
// arguments, so a new window or size needs ReleaseDirectDraw first. A failure leaves DirectDraw
// null, so the next call starts from the beginning.
bool TDIBBox::InitDirectDraw(platform::PresentTarget* wnd, int width, int height) {
  if (DirectDraw) return true;
  DirectDraw = platform::MovieDisplay::Create();
  if (!DirectDraw) {
    LastError = kErrDirectDraw;
    return false;
  }
  // The window's origin and size are read again while frames are shown, so it has to stay valid
  // for that long.
  MovieWnd = wnd;
  if (!DirectDraw->SetCooperativeLevel(wnd)) {
    LastError = kErrCooperative;
    DirectDraw.reset();
    return false;
  }
  Clipper = DirectDraw->CreateClipper();
  if (!Clipper) {
    LastError = kErrClipper;
    // No other object exists yet, so dropping the device is enough. The later failures go through
    // ReleaseDirectDraw because the clipper is held by then.
    DirectDraw.reset();
    return false;
  }
  Clipper->SetWindow(wnd);
  Primary = DirectDraw->CreatePrimary();
  if (!Primary) {
    LastError = kErrPrimary;
    ReleaseDirectDraw();
    return false;
  }
  DirectDraw->AttachClipper(*Primary, Clipper);
  Offscreen = DirectDraw->CreateSurface(width, height);
  if (!Offscreen) {
    LastError = kErrOffscreen;
    ReleaseDirectDraw();
    return false;
  }
  Width = width;
  Height = height;
  // The whole offscreen surface, with right and bottom exclusive: 640 by 480 gives {0, 0, 640,
  // 480}. ShowMovieFrame stretches the sample to it, and Present copies from it.
  SourceRect = RECT{0, 0, width, height};
  // Present may run before a movie frame has reached this surface, so it starts out as zeros.
  Offscreen->Fill(0);
  return true;
}

// Drops the surfaces and the clipper before the device that made them. ShowMovieFrame calls this
// when a movie ends, after which InitDirectDraw has to run again, because InitMovieStream hands
// the device to AddVideo.
bool TDIBBox::ReleaseDirectDraw() {
  Offscreen.reset();
  Primary.reset();
  Clipper.reset();
  DirectDraw.reset();
  return true;
}

bool TDIBBox::InitMovieStream() {
  if (AMStream) return true;
  AMStream = platform::MovieStream::Create();
  if (!AMStream) {
    LastError = kErrStream;
    return false;
  }
  // The chain stops at the first step that fails, so the message names that one. The stream is
  // then dropped, or the early return above would take a half-prepared stream for a ready one.
  const char* failed = nullptr;
  if (!AMStream->Initialize()) failed = kErrStreamInit;
  else if (!AMStream->AddVideo(DirectDraw.get())) failed = kErrAddVideo;
  else if (!AMStream->AddAudio()) failed = kErrAddAudio;
  if (failed) {
    LastError = failed;
    AMStream.reset();
    return false;
  }
  return true;
}

// Opens a movie without starting it; PlayMovie does that. Returns 1 on success and 0 otherwise. A
// request made while another movie is open is turned down without touching LastError.
int TDIBBox::OpenMovie(const std::string& path) {
  if (MoviePlaying || MovieOpen) return 0;
  if (!InitMovieStream()) return 0;
  // Any length of path is taken; one the system cannot open fails like a missing file.
  if (!AMStream->OpenFile(path)) {
    LastError = kErrOpenFile;
    // The stream made for this file goes with it, so nothing is left behind for the next.
    AMStream.reset();
    return 0;
  }
  // Set before the parts are obtained, because CloseMovie does nothing while MovieOpen is 0 and
  // the failure path below depends on it.
  MovieOpen = 1;
  // Both members now refer to the same stream, so CloseMovie has to reset both.
  MMStream = AMStream;
  const char* failed = nullptr;
  VideoStream = MMStream->GetVideoStream();
  if (!VideoStream) failed = kErrVideoStream;
  // Each step uses the object from the step before. Testing failed first skips the call once a
  // part is missing, so no null part is used.
  if (!failed && !(DDStream = VideoStream->DecodingStream())) failed = kErrDDStream;
  if (!failed && !(Sample = DDStream->CreateSample())) failed = kErrSample;
  platform::MovieRect rect;
  if (!failed && !(SampleSurface = Sample->GetSurface(rect))) failed = kErrSampleSurface;
  if (failed) {
    // A movie that is only half there is closed at once: nothing later may use the parts
    // that were never obtained, and the next movie finds the engine ready.
    LastError = failed;
    CloseMovie();
    return 0;
  }
  SampleRect = ToRect(rect);
  return 1;
}

void TDIBBox::PlayMovie() {
  if (MoviePlaying || !MovieOpen) return;
  bool started = false;
  try {
    // Rewinds before running; if the seek fails, the stream is not started. An exception from
    // either call counts as a failure to start.
    started = AMStream->Seek(0) && AMStream->SetState(true);
  } catch (const std::exception&) {
    started = false;
  }
  if (!started) {
    // A movie that cannot start is closed, or it would stay open and turn every later
    // request away.
    CloseMovie();
    return;
  }
  MoviePlaying = 1;
}

// Acts on a running movie only. One that was opened but not started stays open and needs
// CloseMovie.
void TDIBBox::StopMovie() {
  if (!MoviePlaying) return;
  if (AMStream) AMStream->SetState(false);
  CloseMovie();
  MoviePlaying = 0;
}

// May be called repeatedly, as MovieOpen guards it. The stream is stopped before its parts are
// released. The DirectDraw objects stay, so another movie can be opened on them.
void TDIBBox::CloseMovie() {
  if (!MovieOpen) return;
  if (MoviePlaying) {
    if (AMStream) AMStream->SetState(false);
    MoviePlaying = 0;
  }
  VideoStream.reset();
  DDStream.reset();
  Sample.reset();
  SampleSurface.reset();
  MMStream.reset();
  AMStream.reset();
  MovieOpen = 0;
}

void TDIBBox::ShowMovieFrame() {
  if (!MoviePlaying) return;
  auto result = Sample ? Sample->Update() : platform::MovieSample::UpdateResult::Error;
  // A missing sample or any result but Ok ends playback and releases the display objects too.
  if (result != platform::MovieSample::UpdateResult::Ok) {
    // Cleared first so that CloseMovie does not try to stop the stream again.
    MoviePlaying = 0;
    CloseMovie();
    ReleaseDirectDraw();
    return;
  }
  if (Windowed) {
    // The window's client origin at the time of this frame: a moved window gets it in place.
    int x = MovieWnd ? MovieWnd->ClientOriginX : 0;
    int y = MovieWnd ? MovieWnd->ClientOriginY : 0;
    // Screen coordinates at the engine's size: a client origin of (100, 50) with 640 by 480 gives
    // {100, 50, 740, 530}.
    WindowRect = RECT{x, y, x + Width, y + Height};
    // The sample goes straight to the primary surface here. If that surface was lost it is
    // restored, and the picture returns with the next frame, as this one is not drawn again.
    if (Primary && SampleSurface &&
        Primary->Blt(ToMovieRect(WindowRect), *SampleSurface, ToMovieRect(SampleRect)) ==
            platform::MovieSurface::BltResult::Lost)
      Primary->Restore();
  } else {
    if (Offscreen && SampleSurface &&
        Offscreen->Blt(ToMovieRect(SourceRect), *SampleSurface, ToMovieRect(SampleRect)) ==
            platform::MovieSurface::BltResult::Lost)
      Offscreen->Restore();
    // The sample is now in Offscreen; it reaches the window in this call only if FramePending was
    // set.
    PresentPending();
  }
  FramePending = 0;
}

void TDIBBox::PresentPending() {
  if (FramePending) Present();
}

// With DirectDraw the offscreen surface is stretched to the window's client area, otherwise the
// changed parts of Screen are flushed. Without a PresentDC nothing happens and FramePending keeps
// its value.
void TDIBBox::Present() {
  if (!PresentDC) return;
  if (DirectDraw) {
    int x = MovieWnd ? MovieWnd->ClientOriginX : 0;
    int y = MovieWnd ? MovieWnd->ClientOriginY : 0;
    int w = MovieWnd ? MovieWnd->Width() : Width;
    int h = MovieWnd ? MovieWnd->Height() : Height;
    WindowRect = RECT{x, y, x + w, y + h};
    if (Primary && Offscreen) Primary->Blt(ToMovieRect(WindowRect), *Offscreen, ToMovieRect(SourceRect));
  } else {
    // Returning here leaves FramePending set, so a later call can still serve the request.
    if (!Screen || Screen->DirtyEmpty()) return;
    Flush(PresentDC);
  }
  FramePending = 0;
}
