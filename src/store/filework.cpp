/*
 * Reads and writes whole files for the user as byte strings, with each failure handed back as a
 * result value or a short reason. Reading checks the kind and size of the file before loading it
 * and gives the caller the bytes as the last step. Writing goes through a temporary file next to
 * the target, which is then renamed, copied or linked into place, depending on the platform and on
 * whether an existing file may be replaced. The log export only builds bytes and touches no file.
 */
#include "filework.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "codepage.h"
#include "paths.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace
#endif

PictureRead ReadPictureFileBytes(const std::string& path, std::string& bytes) {
    const fs::path file = PathFromUtf8(path);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return PictureRead::CannotOpen;
    // A pipe or a device has no size to check before reading; it is not even opened, since opening
    // a named pipe waits for a writer.
    if (!fs::is_regular_file(status)) return PictureRead::TooLarge;
    std::ifstream in(file, std::ios::binary);
    if (!in) return PictureRead::CannotOpen;
    const auto size = fs::file_size(file, ec);
    if (ec || size > static_cast<std::uintmax_t>(kPictureFileLimit)) return PictureRead::TooLarge;
    // One byte more than the limit is asked for: a file of exactly the limit fits, while a grown
    // one fills the extra byte and shows itself below.
    std::string read(static_cast<size_t>(kPictureFileLimit) + 1, '\0');
    in.read(read.data(), static_cast<std::streamsize>(read.size()));
    if (in.bad()) return PictureRead::CannotOpen;
    read.resize(static_cast<size_t>(in.gcount()));
    // The file may have grown since its size was taken.
    if (read.size() > static_cast<size_t>(kPictureFileLimit)) return PictureRead::TooLarge;
    bytes = std::move(read);
    return PictureRead::Ok;
}

std::string LastPathComponent(const std::string& path) {
#ifdef _WIN32
    // The colon counts as a separator here, so "C:a.png" gives "a.png".
    const size_t cut = path.find_last_of("\\/:");
#else
    const size_t cut = path.rfind('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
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
    // The process id keeps two processes that write the same target from sharing a temporary file.
    // Being in the target's folder, it can be renamed or linked without crossing file systems.
    const std::string part = path + ".part-" + std::to_string(CurrentProcessId());
    const fs::path partPath = PathFromUtf8(part);
    const fs::path target = PathFromUtf8(path);
    std::error_code ec;
#ifdef _WIN32
    {
        std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing comes before the check, so an error in writing out the last buffered bytes is
        // seen too.
        out.close();
        if (!out) {
            reason = "无法写入";
            fs::remove(partPath, ec);
            return false;
        }
    }
    if (replace) {
        fs::rename(partPath, target, ec);
    } else {
        // With no copy option set, an existing target makes the copy fail with file_exists, which
        // is told to the user below.
        fs::copy_file(partPath, target, fs::copy_options::none, ec);
        std::error_code ignored;
        fs::remove(partPath, ignored);
    }
    if (ec) {
        // The same words as on POSIX for a file that is already there.
        reason = ec == std::errc::file_exists ? "文件已存在" : ec.message();
        fs::remove(partPath, ec);
        return false;
    }
    return true;
#else
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }
    int error = 0;
    // write() may take fewer bytes than offered: if 4 of 10 go out, the next round offers the 6
    // from offset 4. An interrupted call is simply repeated.
    for (size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno != EINTR) error = errno;
        } else {
            done += static_cast<size_t>(put);
        }
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error) {
        // link() never replaces what is there; rename() replaces it in one step.
        if (replace ? ::rename(part.c_str(), path.c_str()) != 0 : ::link(part.c_str(), path.c_str()) != 0)
            error = errno;
    }
    // After link() this drops the second name and the target keeps the data; after rename() there
    // is nothing left to remove; after a failure it clears the partial file.
    fs::remove(partPath, ec);
    if (error) {
        reason = error == EEXIST ? "文件已存在" : ErrnoText(error);
        return false;
    }
    return true;
#endif
}
