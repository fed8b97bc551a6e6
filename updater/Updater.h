// MORVANEL_update: replaces the installed game program and compiled scenario with the new
// ones that lie beside the updater, after the user has confirmed. It meets the game only in
// the lock name, the registry value of the install folder and the two file names.
#pragma once
#include <string>
#include <string_view>

// The game's single-instance lock, created only to learn whether the game runs.
inline constexpr char kMutexName[] = "Morvanel-Drovik-Game";
inline constexpr char kRegistryKey[] = "Software\\Varn";
inline constexpr char kRegistrySubKey[] = "MORVANEL";
inline constexpr char kInstPathValue[] = "InstPath";
// The game program on this platform: one executable file. Names are looked up without
// regard to case, and an installed file keeps its own spelling when it is replaced.
inline constexpr char kProgramName[] = "Morvanel";
inline constexpr char kScenarioName[] = "MORVANEL.SCB";
inline constexpr char kNotesName[] = "update.txt";
// Caption of the one-button boxes: the application's title, which is the program's name.
inline constexpr char kUpdaterTitle[] = "MORVANEL_update";

// 『霧月館』が起動中です。\n終了させてから、アップデートを実行してください。
inline constexpr char kMsgGameRunning[] =
    "\x81\x77\x96\xb6\x8c\x8e\x8a\xd9\x81\x78\x82\xaa\x8b\x4e\x93\xae\x92\x86\x82\xc5\x82\xb7\x81\x42"
    "\n"
    "\x8f\x49\x97\xb9\x82\xb3\x82\xb9\x82\xc4\x82\xa9\x82\xe7\x81\x41\x83\x41\x83\x62\x83\x76\x83\x66"
    "\x81\x5b\x83\x67\x82\xf0\x8e\xc0\x8d\x73\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
// 『霧月館』はインストールされていません。
inline constexpr char kMsgNotInstalled[] =
    "\x81\x77\x96\xb6\x8c\x8e\x8a\xd9\x81\x78\x82\xcd\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b"
    "\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// 『霧月館』のアップデートを開始します。
inline constexpr char kMsgConfirm[] =
    "\x81\x77\x96\xb6\x8c\x8e\x8a\xd9\x81\x78\x82\xcc\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67"
    "\x82\xf0\x8a\x4a\x8e\x6e\x82\xb5\x82\xdc\x82\xb7\x81\x42";
// 『霧月館』のアップデート
inline constexpr char kConfirmCaption[] =
    "\x81\x77\x96\xb6\x8c\x8e\x8a\xd9\x81\x78\x82\xcc\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67";
// 拡張子(.txt) にアプリケーションが関連づけされていない\n可能性があります。\n
inline constexpr char kMsgNoAssociation[] =
    "\x8a\x67\x92\xa3\x8e\x71(.txt) \x82\xc9\x83\x41\x83\x76\x83\x8a\x83\x50\x81\x5b\x83\x56\x83\x87"
    "\x83\x93\x82\xaa\x8a\xd6\x98\x41\x82\xc3\x82\xaf\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2"
    "\n"
    "\x89\xc2\x94\x5c\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42"
    "\n";
// アップデート中にエラーが発生しました。
inline constexpr char kMsgCopyFailed[] =
    "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67\x92\x86\x82\xc9\x83\x47\x83\x89\x81\x5b\x82\xaa"
    "\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// プログラムの修正を完了しました。
inline constexpr char kMsgProgramFixed[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xcc\x8f\x43\x90\xb3\x82\xf0\x8a\xae\x97\xb9\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// シナリオデータの修正を完了しました。
inline constexpr char kMsgScenarioFixed[] =
    "\x83\x56\x83\x69\x83\x8a\x83\x49\x83\x66\x81\x5b\x83\x5e\x82\xcc\x8f\x43\x90\xb3\x82\xf0\x8a\xae"
    "\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// 『霧月館』のアップデートが終了しました。
inline constexpr char kMsgFinished[] =
    "\x81\x77\x96\xb6\x8c\x8e\x8a\xd9\x81\x78\x82\xcc\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67"
    "\x82\xaa\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// The install folder read from the registry (CP932); empty until UpdaterMain reads it.
extern std::string InstallPath;

// The whole program. exePath is the host path of the updater's own executable; its folder
// becomes the current folder, where the new files and the notes are looked for.
// Exit codes: 0 when the lock cannot be made at all, 1 when the game runs, it is not
// installed, the user cancels or a copy failed; 0 after a complete update.
int UpdaterMain(std::string_view exePath);
// Opens the notes, copies the new files, reports. 0 when no copy failed, 1 after a failed copy.
int ApplyUpdate();
// The path of a file name inside a folder; a separator is added unless the folder ends in one.
std::string JoinPath(std::string_view folder, std::string_view name);
// Replaces target with a copy of source. The copy is written beside the target and renamed
// over it, so a failure leaves the target whole; source and target being one file is refused
// before anything is written.
bool CopyFileOver(std::string_view source, std::string_view target);
