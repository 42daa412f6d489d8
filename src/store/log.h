// The diagnostic log: log.txt in the program folder and standard error.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

class CLog {
public:
    static constexpr long kMaxSizeAtOpen = 819200;

    CLog() = default;
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Opens (or creates) the file; a file larger than kMaxSizeAtOpen is started anew.
    // `append` false empties it. Failures go to standard error only.
    void Open(const std::string& path, bool append);
    void Close();

    void Write(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void WriteAtLevel(int level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    // Writes `text`; a message in it (messages.h) is written in Chinese (PlainText).
    void WriteText(const std::string& text);

    bool toFile = false;
    bool toDebugger = true;  // standard error stands in for the debugger output
    bool toConsole = false;
    int level = 0;

private:
    void WriteV(const char* format, va_list args);
    bool OpenFile(const std::string& path);
    std::FILE* file_ = nullptr;
};

extern CLog g_log;
