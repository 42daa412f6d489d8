// descript.ion: the file comments several file managers keep in a hidden file of that name in each
// folder. One line per file: its name, a blank, its comment; a name holding blanks is written in
// double quotes. A comment of several lines is kept on one line, its line breaks written "\n" and
// its backslashes "\\", and the line then ends with the bytes 0x04 0xC2. Other programs keep data of
// their own after a 0x04 behind the comment. No Qt here.
//
// A file read here and written back keeps every line it was not asked to change byte for byte:
// each line holds its own bytes and its own line end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kDescriptFileName = "descript.ion";

enum class DescriptEncoding { Utf8, Gbk };

struct DescriptLine {
    std::string raw;  // the line's bytes without its line end
    std::string end;  // "\n", "\r\n", or "" for a last line without one
    // A line that names a file. Others (empty, beginning with a blank, an unclosed quote) are kept
    // as they are and match no name.
    bool entry = false;
    DescriptEncoding encoding = DescriptEncoding::Utf8;  // what its name and comment were read in
    std::string name;        // UTF-8, without its quotes
    std::string rawName;     // the name's bytes as the file has them
    std::string comment;     // UTF-8; a comment of several lines with its line breaks as "\n"
    bool multiLine = false;  // the line ended with 0x04 0xC2
    std::string trailer;     // other programs' data behind the comment, from its 0x04 on (bytes)
};

struct DescriptFile {
    DescriptEncoding encoding = DescriptEncoding::Utf8;  // of the lines written into it
    bool bom = false;        // UTF-8 with a byte order mark before the first line
    // UTF-8 lines (or a byte order mark) beside lines that are no UTF-8, as when two programs wrote
    // to it: each line is read in its own encoding, and lines written into it are UTF-8.
    bool mixed = false;
    bool asciiOnly = true;   // names and comments are plain ASCII: either encoding reads them
    std::vector<DescriptLine> lines;
};

// Reads a descript.ion. A byte order mark or names and comments that are valid UTF-8 make it
// UTF-8, anything else GBK. Only the names and comments are looked at for this: the 0x04 0xC2
// ending and other programs' data are no text of either encoding. A file with a byte order mark or
// a line of UTF-8 beyond ASCII that also has lines which are no UTF-8 is mixed: those lines are GBK.
DescriptFile ParseDescript(std::string_view bytes);

// The file's bytes: the byte order mark when it has one, then every line with its own line end.
std::string DescriptBytes(const DescriptFile& file);

// The line that counts for `name`: the last one naming exactly it (bytes compared, letter case too),
// as a later line for a name was written after the earlier ones. Null when none.
const DescriptLine* FindDescriptLine(const DescriptFile& file, const std::string& name);

// What keeps a comment out of the file.
struct DescriptProblem {
    // 0: the name itself cannot be written (a line break or 0x04 in it, a double quote in a name
    // that needs quotes, not UTF-8, or characters the encoding cannot hold); otherwise the comment's
    // line, counted from 1, that holds `character`.
    int line = 0;
    std::string character;  // the character (UTF-8), or the bytes that are no UTF-8
    unsigned codePoint = 0; // its code point; 0 for bytes that are no UTF-8
};

enum class DescriptChange {
    Unchanged,   // the file has that comment for the name already: nothing is touched
    Changed,     // the name's line was written anew, keeping its line end and other programs' data
    Added,       // a line was added at the end
    CannotHold,  // the name or the comment cannot be written in the file's encoding: nothing changed
};

// Gives `name` (UTF-8) the comment `comment` (UTF-8, not empty) in `file`. The line that counts for
// it (FindDescriptLine) is rewritten, so that the file reads back as written; other programs' data behind its comment stays. A name without a line gets one
// at the end, with the line end of the file's first line (CR LF in a file without lines); a last
// line without a line end gets one then. A comment with line breaks (LF, CR LF or CR) is written
// as a multi-line comment.
DescriptChange SetDescriptComment(DescriptFile& file, const std::string& name, const std::string& comment,
                                  DescriptProblem& problem);
