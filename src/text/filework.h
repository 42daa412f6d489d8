// Files the program reads and writes for the user: picture files within the size limit, exported
// pictures and logs. No Qt here: the note and management pages and the command line share them.
#pragma once

#include <functional>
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

// A file this process writes under a temporary name beside its target (a backup's "….part-PID",
// a new store's "….new-PID"), held while this object lives so that a later process tells it from
// one that a killed process left behind (RemoveLeftPartFiles). POSIX: an flock on a descriptor of
// its own, which the system drops when the process ends however it ends. Windows: a handle that
// does not share deletion, so that nobody can remove the file while it is held.
class HeldPartFile {
  public:
    HeldPartFile() = default;
    ~HeldPartFile();
    HeldPartFile(const HeldPartFile&) = delete;
    HeldPartFile& operator=(const HeldPartFile&) = delete;

    // Makes `path` as a new empty file with `mode` (POSIX; the umask applies) and holds it. A file
    // or link already of that name that no live process holds is removed first, never followed;
    // one that is held is left alone and the make fails. On failure `reason` says why.
    bool Create(const std::string& path, int mode, std::string& reason);
    // The descriptor to write through (POSIX); -1 when nothing is held.
    int descriptor() const { return fd_; }
    // Lets go of the file and removes it (when it is still there under its name).
    void Remove();
    // Lets go of the file and leaves it (Windows renames no file held this way).
    void Release();

  private:
    std::string path_;
    int fd_ = -1;
#ifdef _WIN32
    void* handle_ = nullptr;
#endif
};

// Removes what killed writers left in `folder`: each file whose name `isPart` accepts and that no
// live process holds (HeldPartFile), and each "NAME-journal" of such a file, or of one that is
// gone, that SQLite wrote beside it. Anything held, and anything else, is left alone.
void RemoveLeftPartFiles(const std::string& folder, const std::function<bool(const std::string& name)>& isPart);

// The name a file written under a temporary name stands in for: what comes before `marker` when
// `name` ends in `marker` and a process id ("a.bk.part-1234" and ".part-" give "a.bk"); "" when
// it is no such name.
std::string PartFileTarget(const std::string& name, const std::string& marker);
