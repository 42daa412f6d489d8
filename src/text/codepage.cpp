#include "codepage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdint>

#ifdef _WIN32

namespace {

// The longest character of either code page: four bytes of UTF-8, two of GBK.
constexpr int kMaxCharBytes = 4;

// Decodes strictly: 0 when any byte of the text cannot be decoded.
int DecodeStrict(int page, const char* text, int size, wchar_t* out, int outSize) {
    return MultiByteToWideChar(static_cast<UINT>(page), MB_ERR_INVALID_CHARS, text, size, out, outSize);
}

// Decodes `text` into UTF-16. Without MB_ERR_INVALID_CHARS the system turns a bad GBK byte into
// "?" or a private-use character and may swallow the byte after it, so a text that does not
// decode whole is walked character by character: at each byte the shortest run that decodes is
// one character; when none does, that one byte becomes U+FFFD and decoding goes on at the next.
std::wstring Decode(const std::string& text, int page) {
    const int size = static_cast<int>(text.size());
    const int whole = DecodeStrict(page, text.data(), size, nullptr, 0);
    if (whole > 0) {
        std::wstring out(static_cast<size_t>(whole), L'\0');
        DecodeStrict(page, text.data(), size, out.data(), whole);
        return out;
    }
    std::wstring out;
    out.reserve(text.size());
    for (int pos = 0; pos < size;) {
        wchar_t units[2 * kMaxCharBytes];
        int length = 1;
        int produced = 0;
        for (; length <= kMaxCharBytes && pos + length <= size; ++length) {
            produced = DecodeStrict(page, text.data() + pos, length, units, 2 * kMaxCharBytes);
            if (produced > 0) break;
        }
        if (produced > 0) {
            out.append(units, static_cast<size_t>(produced));
            pos += length;
        } else {
            out.push_back(L'\uFFFD');
            ++pos;
        }
    }
    return out;
}

std::string EncodeUtf8(const std::wstring& text) {
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

// GBK bytes of some UTF-16 units, or false when any character among them has none. No "best
// fit" look-alikes: what GBK cannot hold is not guessed at.
bool EncodeGbkExactly(const wchar_t* units, int count, std::string& out) {
    BOOL usedDefault = FALSE;
    const int bytes = WideCharToMultiByte(CP_GBK, WC_NO_BEST_FIT_CHARS, units, count, nullptr, 0, "?", &usedDefault);
    if (bytes <= 0 || usedDefault) return false;
    out.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_GBK, WC_NO_BEST_FIT_CHARS, units, count, out.data(), bytes, "?", nullptr);
    return true;
}

// Each character GBK cannot hold becomes one "?"; a character beyond the BMP is two UTF-16 units,
// which the system would turn into two.
std::string EncodeGbk(const std::wstring& text) {
    std::string out;
    if (EncodeGbkExactly(text.data(), static_cast<int>(text.size()), out)) return out;
    out.clear();
    std::string one;
    for (size_t i = 0; i < text.size();) {
        const bool pair = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]);
        const int count = pair ? 2 : 1;
        if (EncodeGbkExactly(text.data() + i, count, one))
            out += one;
        else
            out.push_back('?');
        i += static_cast<size_t>(count);
    }
    return out;
}

}  // namespace

std::string ConvertCodePage(const std::string& text, int from, int to) {
    if (text.empty()) return {};
    if ((from != CP_GBK && from != CP_UTF8_PAGE) || (to != CP_GBK && to != CP_UTF8_PAGE)) return text;
    const std::wstring decoded = Decode(text, from);
    return to == CP_GBK ? EncodeGbk(decoded) : EncodeUtf8(decoded);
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
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Decodes `text` from `charset` to UTF-32, replacing each undecodable byte by U+FFFD.
std::u32string Decode(const std::string& text, const char* charset) {
    std::u32string out;
    Converter cv("UTF-32LE", charset);
    if (!cv.ok()) return out;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    std::string buffer(text.size() * 4 + 16, '\0');
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cv.get(), &in, &inLeft, &outPtr, &outLeft);
        const size_t produced = buffer.size() - outLeft;
        for (size_t i = 0; i + 3 < produced; i += 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(buffer.data() + i);
            out.push_back(static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24)));
        }
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a truncated sequence at the end): skip one byte.
            out.push_back(U'\uFFFD');
            ++in;
            --inLeft;
            iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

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
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                               static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
        char* inPtr = reinterpret_cast<char*>(in);
        size_t inLeft = 4;
        char buf[8];
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        if (iconv(cv.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            out.push_back('?');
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
    const std::u32string decoded = Decode(text, fromSet);
    if (to == CP_GBK) return EncodeGbk(decoded);
    std::string out;
    out.reserve(decoded.size() * 3);
    for (char32_t c : decoded) AppendUtf8(out, c);
    return out;
}

#endif
