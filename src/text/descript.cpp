#include "descript.h"

#include <algorithm>

#include "codepage.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr char kTrailerMark = '\x04';
// The ending of a line whose comment has several lines.
constexpr std::string_view kMultiLineEnd = "\x04\xC2";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of the well-formed UTF-8 character at `pos`, 0 when there is none (no overlong forms,
// no surrogates, nothing above U+10FFFF).
size_t Utf8CharLength(std::string_view text, size_t pos, unsigned* codePoint = nullptr) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(pos);
    size_t length = 0;
    unsigned cp = 0, min = 0;
    if (b < 0x80) {
        if (codePoint) *codePoint = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (codePoint) *codePoint = cp;
    return length;
}

// The offset of the first byte that is no part of a well-formed UTF-8 character; npos when none.
size_t FirstBadUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8CharLength(text, pos);
        if (length == 0) return pos;
        pos += length;
    }
    return std::string_view::npos;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The part of a line that is text of the file's encoding: its name and comment, before any 0x04.
std::string_view TextPart(std::string_view raw) { return raw.substr(0, raw.find(kTrailerMark)); }

std::string Decode(std::string_view bytes, DescriptEncoding encoding) {
    const std::string text(bytes);
    if (encoding == DescriptEncoding::Gbk) return ConvertCodePage(text, CP_GBK, CP_UTF8_PAGE);
    // A file marked UTF-8 may still hold a stray byte: it reads as U+FFFD.
    return FirstBadUtf8(text) == std::string_view::npos ? text : ConvertCodePage(text, CP_UTF8_PAGE, CP_UTF8_PAGE);
}

// "\n" is a line break and "\\" a backslash; any other backslash stays as it is.
std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out.push_back(text[i + 1] == 'n' ? '\n' : '\\');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// CR LF and a lone CR become LF: the file knows one kind of line break.
std::string WithLfBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

void ParseEntry(DescriptLine& line, DescriptEncoding encoding) {
    std::string_view raw = line.raw;
    std::string_view text = TextPart(raw);
    if (text.empty() || IsBlank(text.front())) return;
    size_t nameEnd = 0, rest = 0;
    if (text.front() == '"') {
        // The closing quote is the first one followed by a blank or the end of the text.
        size_t close = std::string_view::npos;
        for (size_t i = 1; i < text.size(); ++i)
            if (text[i] == '"' && (i + 1 == text.size() || IsBlank(text[i + 1]))) {
                close = i;
                break;
            }
        if (close == std::string_view::npos || close == 1) return;
        line.rawName = std::string(text.substr(1, close - 1));
        nameEnd = close + 1;
    } else {
        nameEnd = std::min(text.find(' '), text.find('\t'));
        if (nameEnd == std::string_view::npos) nameEnd = text.size();
        line.rawName = std::string(text.substr(0, nameEnd));
    }
    rest = nameEnd;
    while (rest < text.size() && IsBlank(text[rest])) ++rest;

    std::string_view trailer = raw.substr(text.size());
    line.multiLine = trailer.ends_with(kMultiLineEnd);
    if (line.multiLine) trailer.remove_suffix(kMultiLineEnd.size());
    line.trailer = std::string(trailer);
    line.name = Decode(line.rawName, encoding);
    line.comment = Decode(text.substr(rest), encoding);
    if (line.multiLine) line.comment = Unescape(line.comment);
    line.entry = true;
}

// The comment's line (from 1) at byte `offset` of `text`.
int LineAt(const std::string& text, size_t offset) {
    int line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
    return line;
}

// `text` (UTF-8) in `encoding`; false with `problem` filled when a character cannot be written:
// bytes that are no UTF-8, a 0x04 (it would begin other programs' data), or a character GBK lacks.
// `line` is what the problem's line is counted in (the name: none).
bool Encode(const std::string& text, DescriptEncoding encoding, bool countLines, std::string& out,
            DescriptProblem& problem) {
    const auto fail = [&](size_t offset, size_t length, unsigned codePoint) {
        problem.line = countLines ? LineAt(text, offset) : 0;
        problem.character = text.substr(offset, length);
        problem.codePoint = codePoint;
        return false;
    };
    if (const size_t bad = FirstBadUtf8(text); bad != std::string::npos) return fail(bad, 1, 0);
    if (const size_t mark = text.find(kTrailerMark); mark != std::string::npos) return fail(mark, 1, 0x04);
    if (encoding == DescriptEncoding::Utf8) {
        out = text;
        return true;
    }
    out = ConvertCodePage(text, CP_UTF8_PAGE, CP_GBK);
    if (ConvertCodePage(out, CP_GBK, CP_UTF8_PAGE) == text) return true;
    // Some character came back as something else: find the first one.
    for (size_t pos = 0; pos < text.size();) {
        unsigned codePoint = 0;
        const size_t length = Utf8CharLength(text, pos, &codePoint);
        const std::string one = text.substr(pos, length);
        if (ConvertCodePage(ConvertCodePage(one, CP_UTF8_PAGE, CP_GBK), CP_GBK, CP_UTF8_PAGE) != one)
            return fail(pos, length, codePoint);
        pos += length;
    }
    return fail(0, 0, 0);  // not reached: a text that does not come back has a character that does not
}

// The line's end for a line added to `file`: the file's own (its first line's), CR LF for a new file.
std::string AddedLineEnd(const DescriptFile& file) {
    for (const DescriptLine& line : file.lines)
        if (!line.end.empty()) return line.end;
    return "\r\n";
}

}  // namespace

DescriptFile ParseDescript(std::string_view bytes) {
    DescriptFile file;
    if (bytes.starts_with(kBom)) {
        file.bom = true;
        bytes.remove_prefix(kBom.size());
    }
    for (size_t pos = 0; pos < bytes.size();) {
        DescriptLine line;
        const size_t lf = bytes.find('\n', pos);
        std::string_view raw = bytes.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        if (lf != std::string_view::npos) {
            line.end = "\n";
            if (raw.ends_with('\r')) {
                raw.remove_suffix(1);
                line.end = "\r\n";
            }
        }
        line.raw = std::string(raw);
        file.lines.push_back(std::move(line));
        pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
    }
    bool utf8 = true, utf8BeyondAscii = false;
    for (const DescriptLine& line : file.lines) {
        const std::string_view text = TextPart(line.raw);
        const bool ascii = IsAscii(text), valid = FirstBadUtf8(text) == std::string_view::npos;
        file.asciiOnly = file.asciiOnly && ascii;
        utf8 = utf8 && valid;
        utf8BeyondAscii = utf8BeyondAscii || (valid && !ascii);
    }
    file.encoding = file.bom || utf8 ? DescriptEncoding::Utf8 : DescriptEncoding::Gbk;
    // GBK lines appended to a UTF-8 file (or the other way round) are read each in its own
    // encoding, rather than the UTF-8 ones turned into GBK's misreading of them.
    file.mixed = !utf8 && (file.bom || utf8BeyondAscii);
    if (file.mixed) file.encoding = DescriptEncoding::Utf8;
    for (DescriptLine& line : file.lines) {
        line.encoding = !file.mixed || FirstBadUtf8(TextPart(line.raw)) == std::string_view::npos ? file.encoding
                                                                                                   : DescriptEncoding::Gbk;
        ParseEntry(line, line.encoding);
    }
    return file;
}

std::string DescriptBytes(const DescriptFile& file) {
    std::string out = file.bom ? std::string(kBom) : std::string();
    for (const DescriptLine& line : file.lines) out += line.raw + line.end;
    return out;
}

const DescriptLine* FindDescriptLine(const DescriptFile& file, const std::string& name) {
    const auto found = std::find_if(file.lines.rbegin(), file.lines.rend(),
                                    [&](const DescriptLine& line) { return line.entry && line.name == name; });
    return found == file.lines.rend() ? nullptr : &*found;
}

DescriptChange SetDescriptComment(DescriptFile& file, const std::string& name, const std::string& comment,
                                  DescriptProblem& problem) {
    problem = {};
    // A name with a blank is quoted, and so is one that begins with a quote; inside quotes a quote
    // could end the name early.
    const bool quoted = name.find_first_of(" \t") != std::string::npos || name.starts_with('"');
    size_t bad = name.find_first_of("\r\n");
    if (bad == std::string::npos && quoted) bad = name.find('"', 1);
    if (name.empty() || bad != std::string::npos) {
        problem.character = name.empty() ? "" : name.substr(bad, 1);
        problem.codePoint = name.empty() ? 0 : static_cast<unsigned char>(name[bad]);
        return DescriptChange::CannotHold;
    }
    std::string rawName, rawComment;
    if (!Encode(name, file.encoding, false, rawName, problem)) return DescriptChange::CannotHold;
    if (!Encode(comment, file.encoding, true, rawComment, problem)) return DescriptChange::CannotHold;

    const std::string lfComment = WithLfBreaks(comment);
    const bool multiLine = lfComment.find('\n') != std::string::npos;
    if (multiLine) {
        // The escapes are ASCII: the comment written with them is as writable as the comment was.
        Encode(Escape(lfComment), file.encoding, true, rawComment, problem);
    }

    const DescriptLine* counting = FindDescriptLine(file, name);
    const auto found = counting ? file.lines.begin() + (counting - file.lines.data()) : file.lines.end();
    if (found != file.lines.end() && found->comment == lfComment) return DescriptChange::Unchanged;

    DescriptLine line;
    const std::string trailer = found != file.lines.end() ? found->trailer : "";
    line.raw = (quoted ? "\"" + rawName + "\"" : rawName) + " " + rawComment + trailer +
               (multiLine ? std::string(kMultiLineEnd) : "");
    line.entry = true;
    line.encoding = file.encoding;
    line.name = name;
    line.rawName = rawName;
    line.comment = lfComment;
    line.multiLine = multiLine;
    line.trailer = trailer;
    if (!IsAscii(rawName + rawComment)) file.asciiOnly = false;
    if (found != file.lines.end()) {
        line.end = found->end;
        *found = std::move(line);
        return DescriptChange::Changed;
    }
    line.end = AddedLineEnd(file);
    if (!file.lines.empty() && file.lines.back().end.empty()) file.lines.back().end = line.end;
    file.lines.push_back(std::move(line));
    return DescriptChange::Added;
}
