// Files the program reads and writes for the user: picture files within the size limit, exported
// pictures and logs. No Qt here: the note and management pages and the command line share them.
#pragma once

#include <string>
#include <vector>

// The largest picture file the program takes, in bytes.
constexpr long long kPictureFileLimit = 1048576;

enum class PictureRead { Ok, CannotOpen, TooLarge };

// Reads the whole picture file `path` (bytes, as the system names it) into `bytes`. A folder or a
// file that cannot be opened is CannotOpen; a file over the limit, or one whose size cannot be
// known in advance (a pipe, a device), is TooLarge. `bytes` is untouched unless the result is Ok.
PictureRead ReadPictureFileBytes(const std::string& path, std::string& bytes);

// The last component of a path: the name a picture item keeps as its source ("a/b/c.png" gives
// "c.png"); a path ending in a separator gives "".
std::string LastPathComponent(const std::string& path);

// The bytes of an exported log: each line converted to GBK and ended by one line feed, no BOM.
std::string ExportedLogBytes(const std::vector<std::string>& lines);

// Writes `bytes` as the file `path`: written beside it under a temporary name, flushed to disk and
// then put in place, so a failed write never leaves half a file. With `replace` an existing file
// is replaced (the user has agreed); without it an existing file is left alone and the write
// fails. On failure `reason` says why.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace, std::string& reason);
