#include "filework.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "codepage.h"
#include "messages.h"
#include "paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// What a file of `mode` is, in the user's words; "" for a regular file.
std::string KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return FolderKind();
    if (S_ISFIFO(mode)) return Message(QT_TRANSLATE_NOOP("store", "命名管道"));
    if (S_ISCHR(mode) || S_ISBLK(mode)) return Message(QT_TRANSLATE_NOOP("store", "设备"));
    if (S_ISSOCK(mode)) return Message(QT_TRANSLATE_NOOP("store", "套接字"));
    if (S_ISLNK(mode)) return Message(QT_TRANSLATE_NOOP("store", "符号链接"));
    return Message(QT_TRANSLATE_NOOP("store", "特殊文件"));
}

// Reads `fd` to its end, but never more than `limit` + 1 bytes: `over` tells that there was more.
// Returns 0 or the errno of a failed read.
int ReadUpTo(int fd, size_t limit, std::string& out, bool& over) {
    out.clear();
    over = false;
    char buffer[65536];
    while (true) {
        const size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        out.append(buffer, static_cast<size_t>(got));
        if (out.size() > limit) {
            over = true;
            return 0;
        }
    }
}

// Opens `path` for reading without waiting (a named pipe opened this way returns at once) and
// keeps it only when it is a regular file. Returns the descriptor, or -1 with `kind` set to what
// the path is instead ("" when it could not be opened; `error` then holds the errno).
int OpenRegularFile(const std::string& path, std::string& kind, int& error, struct stat& st) {
    kind.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    kind = KindOfMode(st.st_mode);
    if (!kind.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes a writer's lock on `fd`; without `wait` false at once when another process holds it.
bool Hold(int fd, bool wait) {
    while (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Whether `path` still names the file open as `fd`: a cleaner may have taken the name away
// between an open and its lock.
bool NamesFile(const std::string& path, int fd) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}
#endif

// Removes the file `path` unless a live writer holds it; true when nothing is left under the name.
// With `links` a link of that name is removed itself (never followed); without, it is left alone.
bool RemoveUnlessHeld(const fs::path& path, bool links) {
#ifdef _WIN32
    (void)links;
    // A held file (HeldPartFile, or one SQLite has open) does not share deletion: this fails.
    std::error_code ec;
    fs::remove(path, ec);
    return !ec;
#else
    const std::string name = path.string();
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        if (errno == ELOOP && links) return ::unlink(name.c_str()) == 0 || errno == ENOENT;
        return false;
    }
    bool gone = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Hold(fd, false)) {
        // Held now by this process alone: removed only while the name is still that file.
        if (NamesFile(name, fd)) gone = ::unlink(name.c_str()) == 0 || errno == ENOENT;
        else gone = ::access(name.c_str(), F_OK) != 0 && errno == ENOENT;
    }
    ::close(fd);
    return gone;
#endif
}

}  // namespace

HeldPartFile::~HeldPartFile() { Release(); }

void HeldPartFile::Release() {
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
}

bool HeldPartFile::Create(const std::string& path, int mode, std::string& reason) {
    Release();
    path_ = path;
    // Twice at most: once after removing what a killed writer left, once after a cleaner took a
    // fresh file between its make and its lock.
    for (int attempt = 0; attempt < 3; ++attempt) {
#ifdef _WIN32
        (void)mode;
        const HANDLE handle = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            reason = std::error_code(static_cast<int>(error), std::system_category()).message();
            return false;
        }
#else
        constexpr int kNewFile = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        const int fd = ::open(path.c_str(), kNewFile, static_cast<mode_t>(mode));
        if (fd >= 0) {
            Hold(fd, true);
            if (NamesFile(path, fd)) {
                fd_ = fd;
                return true;
            }
            ::close(fd);
            continue;
        }
        if (errno != EEXIST) {
            reason = ErrnoText(errno);
            return false;
        }
#endif
        // Left by a killed writer (process ids are reused), or planted; a live writer's is kept.
        if (!RemoveUnlessHeld(PathFromUtf8(path), true)) break;
    }
    // Another live process writes under this very name (a folder shared between machines).
    reason = std::make_error_code(std::errc::file_exists).message();
    return false;
}

void HeldPartFile::Remove() {
#ifdef _WIN32
    const bool held = handle_ != nullptr;
    Release();
    std::error_code ec;
    if (held) fs::remove(PathFromUtf8(path_), ec);
#else
    if (fd_ >= 0 && NamesFile(path_, fd_)) ::unlink(path_.c_str());
    Release();
#endif
}

std::string PartFileTarget(const std::string& name, const std::string& marker) {
    const size_t at = name.rfind(marker);
    if (at == std::string::npos || at == 0) return "";
    const std::string pid = name.substr(at + marker.size());
    if (pid.empty() || pid.size() > 10 || pid[0] == '0' || pid.find_first_not_of("0123456789") != std::string::npos)
        return "";
    return name.substr(0, at);
}

void RemoveLeftPartFiles(const std::string& folder, const std::function<bool(const std::string& name)>& isPart) {
    static const std::string kJournal = "-journal";
    std::vector<fs::path> parts;
    std::vector<std::pair<fs::path, fs::path>> journals;  // a journal and the file it belongs to
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!fs::is_regular_file(it->symlink_status(entryError))) continue;
        const std::u8string text = it->path().filename().u8string();
        const std::string name(text.begin(), text.end());
        const std::string main = name.ends_with(kJournal) ? name.substr(0, name.size() - kJournal.size()) : "";
        if (!main.empty() && isPart(main))
            journals.emplace_back(it->path(), it->path().parent_path() / PathFromUtf8(main));
        else if (isPart(name))
            parts.push_back(it->path());
    }
    for (const fs::path& part : parts) RemoveUnlessHeld(part, false);
    // A journal lives only while its file does, and a live writer holds that file all along.
    for (const auto& [journal, file] : journals) {
        std::error_code e;
        if (!fs::exists(fs::symlink_status(file, e))) fs::remove(journal, e);
    }
}

std::string FolderKind() { return Message(QT_TRANSLATE_NOOP("store", "文件夹")); }

std::string FileExistsReason() { return Message(QT_TRANSLATE_NOOP("store", "文件已存在")); }

std::string NonRegularKind(const std::string& path) {
#ifndef _WIN32
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    return KindOfMode(st.st_mode);
#else
    std::error_code ec;
    const fs::file_status status = fs::status(PathFromUtf8(path), ec);
    if (ec || !fs::exists(status) || fs::is_regular_file(status)) return "";
    return fs::is_directory(status) ? FolderKind() : Message(QT_TRANSLATE_NOOP("store", "特殊文件"));
#endif
}

InputRead ReadInputFile(const std::string& path, long long limit, std::string& bytes, std::string& detail) {
    detail.clear();
    std::string read;
    bool over = false;
#ifndef _WIN32
    if (path == "-") {
        if (const int error = ReadUpTo(STDIN_FILENO, static_cast<size_t>(limit), read, over)) {
            detail = ErrnoText(error);
            return InputRead::CannotOpen;
        }
        if (over) return InputRead::TooLarge;
        bytes = std::move(read);
        return InputRead::Ok;
    }
    struct stat st;
    int error = 0;
    const int fd = OpenRegularFile(path, detail, error, st);
    if (fd < 0) {
        if (!detail.empty()) return InputRead::NotRegular;
        detail = ErrnoText(error);
        return InputRead::CannotOpen;
    }
    if (st.st_size > limit) {
        ::close(fd);
        detail = std::to_string(st.st_size);
        return InputRead::TooLarge;
    }
    error = ReadUpTo(fd, static_cast<size_t>(limit), read, over);
    ::close(fd);
    if (error) {
        detail = ErrnoText(error);
        return InputRead::CannotOpen;
    }
    // The file grew after its size was taken.
    if (over) return InputRead::TooLarge;
#else
    detail = NonRegularKind(path);
    if (path != "-" && !detail.empty()) return InputRead::NotRegular;
    std::ifstream file;
    if (path != "-") {
        file.open(PathFromUtf8(path), std::ios::binary);
        if (!file) {
            detail = Message(QT_TRANSLATE_NOOP("store", "无法打开"));
            return InputRead::CannotOpen;
        }
    }
    std::istream& in = path == "-" ? std::cin : file;
    read.resize(static_cast<size_t>(limit) + 1);
    in.read(read.data(), static_cast<std::streamsize>(read.size()));
    if (in.bad()) {
        detail = Message(QT_TRANSLATE_NOOP("store", "无法读取"));
        return InputRead::CannotOpen;
    }
    read.resize(static_cast<size_t>(in.gcount()));
    if (read.size() > static_cast<size_t>(limit)) return InputRead::TooLarge;
#endif
    bytes = std::move(read);
    return InputRead::Ok;
}

PictureRead ReadPictureFileBytes(const std::string& path, std::string& bytes) {
    std::string read;
    std::string detail;
    switch (ReadInputFile(path == "-" ? "./-" : path, kPictureFileLimit, read, detail)) {
        case InputRead::Ok:
            bytes = std::move(read);
            return PictureRead::Ok;
        case InputRead::NotRegular:
            // A pipe or a device has no size to check before reading.
            return detail == FolderKind() ? PictureRead::CannotOpen : PictureRead::TooLarge;
        case InputRead::TooLarge:
            return PictureRead::TooLarge;
        case InputRead::CannotOpen:
            break;
    }
    return PictureRead::CannotOpen;
}

std::string LastPathComponent(const std::string& path) {
#ifdef _WIN32
    const size_t cut = path.find_last_of("\\/:");
#else
    const size_t cut = path.rfind('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string NumberedFileName(const std::string& file, int n) {
    if (n == 1) return file;
    const size_t name = file.size() - LastPathComponent(file).size();
    const size_t dot = file.rfind('.');
    // A name ending in its dot has no extension.
    const size_t cut = dot != std::string::npos && dot >= name && dot + 1 < file.size() ? dot : file.size();
    return file.substr(0, cut) + " (" + std::to_string(n) + ")" + file.substr(cut);
}

std::string ExportedLogBytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += ConvertCodePage(line, CP_UTF8_PAGE, CP_GBK);
        bytes += '\n';
    }
    return bytes;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace, std::string& reason) {
    const std::string part = path + ".part-" + std::to_string(CurrentProcessId());
#ifdef _WIN32
    const fs::path partPath = PathFromUtf8(part);
    const fs::path target = PathFromUtf8(path);
    std::error_code ec;
    {
        std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            reason = Message(QT_TRANSLATE_NOOP("store", "无法写入"));
            fs::remove(partPath, ec);
            return false;
        }
    }
    if (replace) {
        fs::rename(partPath, target, ec);
    } else {
        fs::copy_file(partPath, target, fs::copy_options::none, ec);
        std::error_code ignored;
        fs::remove(partPath, ignored);
    }
    if (ec) {
        // The same words as on POSIX for a file that is already there.
        reason = ec == std::errc::file_exists ? FileExistsReason() : ec.message();
        fs::remove(partPath, ec);
        return false;
    }
    return true;
#else
    if (replace) {
        // Only a regular file is replaced: renaming over a device or a pipe would put a file in its place.
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            reason = Message(QT_TRANSLATE_NOOP("store", "不是普通文件（%1），不会覆盖"), {KindOfMode(st.st_mode)});
            return false;
        }
    }
    // The temporary name is made new: a link planted under it is never written through. It is held
    // until it is in place, so that no cleaner takes it for one a killed writer left.
    HeldPartFile held;
    if (!held.Create(part, 0666, reason)) return false;
    const int fd = held.descriptor();
    int error = 0;
    for (size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno != EINTR) error = errno;
        } else {
            done += static_cast<size_t>(put);
        }
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (!error) {
        // link() never replaces what is there; rename() replaces it in one step.
        if (replace ? ::rename(part.c_str(), path.c_str()) != 0 : ::link(part.c_str(), path.c_str()) != 0)
            error = errno;
    }
    held.Remove();
    if (error) {
        reason = error == EEXIST ? FileExistsReason() : ErrnoText(error);
        return false;
    }
    return true;
#endif
}
