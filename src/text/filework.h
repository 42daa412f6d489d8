// Files the program reads and writes for the user: picture files within the size limit, exported
// pictures and logs. No Qt here: the note and management pages and the command line share them.
#pragma once

#include <string>
#include <vector>

// The largest picture file the program takes, in bytes.
constexpr long long kPictureFileLimit = 1048576;
// The most a text item takes from a file or standard input, in bytes (64 MiB).
constexpr long long kTextFileLimit = 64ll << 20;

// What `path` is when it is not a regular file, in the user's words (messages: "文件夹", "命名管道",
// "设备", "套接字"); "" for a regular file or a link to one, and for a path that does not exist or cannot be
// looked at (the open that follows says why). Never opens the path.
std::string NonRegularKind(const std::string& path);
// The kind NonRegularKind gives for a folder.
std::string FolderKind();
// The reason WriteFileAtomically gives when the file is there and is not to be replaced.
std::string FileExistsReason();

enum class InputRead { Ok, CannotOpen, NotRegular, TooLarge };

// Reads the whole file `path` into `bytes`, at most `limit` bytes; "-" is standard input, which
// may be a pipe or a terminal. Any other path must be a regular file or a link to one: it is
// opened without waiting (a named pipe never blocks) and looked at before a byte is read. On
// NotRegular `detail` gets what the path is (as NonRegularKind); on TooLarge its size in bytes,
// or "" when the input is a stream with more than `limit` bytes; on CannotOpen the system's
// text. `bytes` is untouched unless the result is Ok.
InputRead ReadInputFile(const std::string& path, long long limit, std::string& bytes, std::string& detail);

enum class PictureRead { Ok, CannotOpen, TooLarge };

// Reads the whole picture file `path` (bytes, as the system names it) into `bytes`. A folder or a
// file that cannot be opened is CannotOpen; a file over the limit, or one whose size cannot be
// known in advance (a pipe, a device), is TooLarge; a pipe is never waited for. `bytes` is
// untouched unless the result is Ok.
PictureRead ReadPictureFileBytes(const std::string& path, std::string& bytes);

// The last component of a path: the name a picture item keeps as its source ("a/b/c.png" gives
// "c.png"); a path ending in a separator gives "".
std::string LastPathComponent(const std::string& path);

// `file` with " (n)" before the extension of its name, for a name that is taken: "b/2010-01-05
// 13-45-12.bk" and 2 give "b/2010-01-05 13-45-12 (2).bk", "封面.png" and 3 "封面 (3).png"; 1 gives
// `file` itself. The extension is what follows the name's last dot (".png" alone is one).
std::string NumberedFileName(const std::string& file, int n);

// The bytes of an exported log: each line converted to GBK and ended by one line feed, no BOM.
std::string ExportedLogBytes(const std::vector<std::string>& lines);

// Writes `bytes` as the file `path`: written beside it under a temporary name, flushed to disk and
// then put in place, so a failed write never leaves half a file. The temporary file is made new
// (a link or file planted under its name is never written through). With `replace` an existing
// regular file is replaced (the user has agreed); anything else of that name (a device, a pipe, a
// folder, a link) is never replaced. Without it an existing file is left alone and the write
// fails. On failure `reason` says why.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace, std::string& reason);
