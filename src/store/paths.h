// Program-folder paths, the time text, the recursive folder deletion and the scratch folders.
#pragma once

#include <filesystem>
#include <string>

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The path rules, apart from where the program folder is: `base` is the program folder.
// Windows: a name with a drive colon is absolute; "/" becomes "\"; leading ".\", "..\" and "\"
// are consumed ("..\" climbs one folder); a dot that begins a name stops the loop.
// POSIX: a name beginning with "/" is absolute; "\" and "/" both separate; the same loop on "/".
std::string ResolveProgramPath(const std::string& base, const std::string& name, PathStyle style);

// Changes a folder path to its parent: a trailing separator is dropped, then the path is cut
// before its last separator (none: unchanged).
void ParentFolder(std::string& path, PathStyle style = kNativePathStyle);

// The program folder with a trailing separator: $VELUMARK_HOME when set, else the folder of the
// running executable.
std::string ProgramFolder();

// `name` resolved against the program folder in the native style; empty gives empty.
std::string MakeProgramPath(const std::string& name);

// "%d-%02d-%02d %02d:%02d:%02d" of the current local time.
std::string CurrentTimeText();
// The same form for a given broken-down time (year, month 1-12, ...).
std::string FormatTimeText(int year, int month, int day, int hour, int minute, int second);

// Deletes a folder with all it holds; true when the folder itself was removed.
bool DeleteFolderTree(const std::string& path);

// The id of the running process.
long long CurrentProcessId();

// This process's folder for scratch copies (pictures handed to other programs): Attachments/<pid>
// in the program folder. Every window is a process of its own, so one never deletes what another
// still shows. Not created here.
std::string ScratchFolder();
// Removes the folders Attachments/<pid> left by processes that no longer run (ended without
// cleaning up). Anything else in Attachments is left alone.
void RemoveStaleScratchFolders();
// Removes this process's scratch folder, then Attachments itself when nothing else is left in it.
void RemoveScratchFolder();

// A filesystem path for a UTF-8 text (the program's texts are UTF-8 on every platform).
std::filesystem::path PathFromUtf8(const std::string& text);
