#include "log.h"

#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "messages.h"
#include "paths.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

CLog g_log;

CLog::~CLog() { Close(); }

void CLog::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool CLog::OpenFile(const std::string& path) {
#ifdef _WIN32
    // The wide name: the narrow one would be read in the system's ANSI code page, not UTF-8.
    // Others may read the file while it is open, not write it.
    file_ = _wfsopen(PathFromUtf8(path).c_str(), L"ab+", _SH_DENYWR);
#else
    // Open for writing without truncating, creating it when missing. Its lines name the user's
    // files: the rights of a store file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, NoteFileMode());
    file_ = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
    if (fd >= 0 && !file_) ::close(fd);
#endif
    return file_ != nullptr;
}

void CLog::Open(const std::string& path, bool append) {
    Close();
    toFile = true;
    if (!OpenFile(path)) {
        toDebugger = true;
        toFile = false;
        WriteAtLevel(0, "Error opening log file %s\n", path.c_str());
        return;
    }
    std::fseek(file_, 0, SEEK_END);
    const long size = std::ftell(file_);
    if (size > kMaxSizeAtOpen) {
        Close();
        std::error_code ec;
        std::filesystem::remove(PathFromUtf8(path), ec);
        if (!OpenFile(path)) {
            toDebugger = true;
            toFile = false;
            WriteAtLevel(0, "Error new  log file %s\n", path.c_str());
            return;
        }
    }
    if (append) {
        std::fseek(file_, 0, SEEK_END);
    } else {
        std::fseek(file_, 0, SEEK_SET);
#ifdef _WIN32
        if (_chsize_s(_fileno(file_), 0) != 0) {
        }
#else
        if (ftruncate(fileno(file_), 0) != 0) {
        }
#endif
    }
}

void CLog::Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void CLog::WriteAtLevel(int lvl, const char* format, ...) {
    if (lvl > level) return;
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void CLog::WriteV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) return;
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    WriteText(std::string(buffer.data(), static_cast<size_t>(needed)));
}

void CLog::WriteText(const std::string& written) {
    // The log is data: a message in the text is written out in Chinese, as every version writes it.
    const std::string raw = PlainText(written);
    // Every line end becomes CR LF: first CR LF pairs collapse to LF, then each LF expands.
    std::string text;
    text.reserve(raw.size() + 8);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        if (raw[i] == '\n') text += '\r';
        text += raw[i];
    }
    if (toDebugger) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    if (toConsole) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    if (toFile && file_) {
        char stamp[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
#ifdef _WIN32
        const bool ok = localtime_s(&local, &now) == 0;
#else
        const bool ok = localtime_r(&now, &local) != nullptr;
#endif
        if (ok) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        std::string entry = stamp;
        entry += '\t';
        entry += text;
        std::fseek(file_, 0, SEEK_END);
        std::fwrite(entry.data(), 1, entry.size(), file_);
        std::fflush(file_);
    }
}
