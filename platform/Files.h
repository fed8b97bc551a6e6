// File handles in the style the game uses: plain int handles, -1 when there is none.
// Names are CP932 byte strings: '\' or '/' separate folders, each component is matched
// without regard to case, and relative names resolve against the current directory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum FileMode : int { fmOpenRead = 0, fmOpenWrite = 1, fmOpenReadWrite = 2 };
enum SeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

int FileOpen(std::string_view name, int mode = fmOpenRead);
// Calls of FileOpen so far (FileOpenAt included), whether they found the file or not: lets a
// test see how often a reader goes back to its file.
int64_t FileOpenCount();
// Creates or truncates.
int FileCreate(std::string_view name);
// Opens for reading and positions at offset; -1 if the file is missing or shorter than offset.
int FileOpenAt(std::string_view name, int64_t offset);
// Bytes transferred, or -1 on error (an invalid handle included). Short reads at the end are not errors.
int FileRead(int handle, void* buffer, int count);
int FileWrite(int handle, const void* buffer, int count);
// New position from the start, or -1.
int64_t FileSeek(int handle, int64_t offset, int origin);
inline int64_t FileTell(int handle) { return FileSeek(handle, 0, soCurrent); }
int64_t FileSizeOf(int handle);
void FileClose(int handle);
// Waits until what was written to the handle is on the disk; false on failure.
bool FileFlush(int handle);
// Writes a whole file so that a failure never costs the file already there: the bytes go to a
// temporary file beside it, which is flushed to the disk and then renamed over it. False (the
// old file unchanged, the temporary one removed) when any step fails: a read-only folder, a
// full disk.
bool ReplaceFile(std::string_view name, const void* data, size_t size);

bool FileExists(std::string_view name);
bool DirectoryExists(std::string_view name);
bool DeleteFile(std::string_view name);
bool RenameFile(std::string_view from, std::string_view to);
bool SetCurrentDir(std::string_view dir);
// CP932 name of the current directory, with a trailing '\' separator not added.
std::string GetCurrentDir();

// The host path (UTF-8, '/') a name resolves to. Existing components are matched without
// regard to case; a missing last component keeps its own spelling (for creating files).
std::string ResolvePath(std::string_view name);
// The CP932 form of a host path, for paths the system hands back to the game.
std::string HostPathToName(std::string_view hostPath);
// The host path of an existing file or folder with links, "." and ".." resolved; "" when
// it does not exist.
std::string RealPath(std::string_view name);
// Whether an existing path lies inside an existing folder (or is that folder), after both
// are resolved as RealPath does.
bool PathInside(std::string_view name, std::string_view folder);
// The CP932 name of the running program's file.
std::string ExecutableName();

// Whether new files can be made in an existing folder.
bool FolderWritable(std::string_view name);
// Headless: a host folder that FolderWritable reports as not writable whoever runs the test
// ("" for none).
void SetHeadlessReadOnlyFolder(std::string_view hostFolder);
// The time a file was last written, in seconds since 1970 (UTC); -1 when there is no such file.
int64_t FileAge(std::string_view name);
// The user's own folder for what the game writes when its install folder cannot take it:
// $XDG_DATA_HOME/morvanel (else ~/.local/share/morvanel), or the host folder a test set, made
// when missing. Its CP932 name ending in '/', or "" when it cannot be made.
std::string UserDataFolder();
void SetUserDataFolder(std::string_view hostFolder);

}  // namespace platform
