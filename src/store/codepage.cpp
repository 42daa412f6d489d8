/*
 * Converts text between GBK and UTF-8 by way of Unicode, first decoding all of it and then
 * encoding the result. Empty text stays empty, and an unknown page on either side returns the text
 * unchanged. Windows does both steps with its own calls over UTF-16. Elsewhere iconv decodes to
 * UTF-32, after which GBK is encoded by iconv one character at a time and UTF-8 is put together by
 * hand.
 */
#include "codepage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdint>

#ifdef _WIN32

std::string ConvertCodePage(const std::string& text, int from, int to) {
    if (text.empty()) return {};
    if ((from != CP_GBK && from != CP_UTF8_PAGE) || (to != CP_GBK && to != CP_UTF8_PAGE)) return text;
    // Each direction takes two calls, one to measure and one to fill. The length is passed
    // explicitly, so zero bytes inside the text are converted too and no terminator is counted.
    const int wide = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), w.data(), wide);
    const int bytes = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(to, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

#else

namespace {

const char* Charset(int page) { return page == CP_GBK ? "GBK" : page == CP_UTF8_PAGE ? "UTF-8" : nullptr; }

// Runs one iconv pass; on an undecodable input byte calls onBadInput, on an unencodable
// character (which glibc reports as EILSEQ as well) the caller's handler decides.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    // iconv_open reports failure as -1 and not as null, and such a value must not be closed.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Decodes `text` from `charset` to UTF-32, replacing each undecodable byte by U+FFFD.
std::u32string Decode(const std::string& text, const char* charset) {
    std::u32string out;
    // Naming the byte order keeps iconv from putting a byte order mark in front and fixes how the
    // bytes are read below.
    Converter cv("UTF-32LE", charset);
    if (!cv.ok()) return out;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    // An input byte yields at most one character of 4 bytes, so a single pass normally has room
    // enough.
    std::string buffer(text.size() * 4 + 16, '\0');
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cv.get(), &in, &inLeft, &outPtr, &outLeft);
        // iconv moves `in` forward and delivers what came before a bad byte even when it fails, so
        // the output is collected before rc is looked at.
        const size_t produced = buffer.size() - outLeft;
        for (size_t i = 0; i + 3 < produced; i += 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(buffer.data() + i);
            out.push_back(static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24)));
        }
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a truncated sequence at the end): skip one byte.
            out.push_back(U'\uFFFD');
            // Only one byte is given up, so decoding picks up again at the next: in UTF-8, 41 FF
            // 42 becomes "A", U+FFFD, "B".
            ++in;
            --inLeft;
            iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// Picks one to four bytes by the size of the value, with six bits in each byte after the first.
// U+4E2D takes three: E4 B8 AD.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string EncodeGbk(const std::u32string& text) {
    std::string out;
    Converter cv("GBK", "UTF-32LE");
    if (!cv.ok()) return out;
    // One character per call, so a character without a GBK code costs a single "?" and its
    // neighbours are kept. The U+FFFD that Decode puts in for a bad byte ends up as "?" in the
    // same way.
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Low byte first, to match UTF-32LE whatever the byte order of the machine.
        unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                               static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
        char* inPtr = reinterpret_cast<char*>(in);
        size_t inLeft = 4;
        char buf[8];
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        if (iconv(cv.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            out.push_back('?');
            // Puts the converter back to its initial state before the next character.
            iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
        } else {
            out.append(buf, sizeof buf - outLeft);
        }
    }
    return out;
}

}  // namespace

std::string ConvertCodePage(const std::string& text, int from, int to) {
    if (text.empty()) return {};
    const char* fromSet = Charset(from);
    const char* toSet = Charset(to);
    if (!fromSet || !toSet) return text;
    // Equal pages are not a shortcut: the text is still decoded and encoded, so malformed bytes
    // are replaced in that case as well.
    const std::u32string decoded = Decode(text, fromSet);
    if (to == CP_GBK) return EncodeGbk(decoded);
    std::string out;
    // Three bytes cover every character up to U+FFFF; with many above that the string simply
    // grows.
    out.reserve(decoded.size() * 3);
    for (char32_t c : decoded) AppendUtf8(out, c);
    return out;
}

#endif
