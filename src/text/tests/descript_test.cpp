/*
 * Tests a parser and writer for files that hold one name and its comment per line. ParseDescript
 * turns bytes into lines, SetDescriptComment edits one entry and reports what it did, and
 * DescriptBytes gives the bytes back. The recurring rule is that bytes the edit does not concern
 * survive: line ends, odd lines, other programs' data and the encoding. Comments go in and come
 * out as UTF-8 whatever the file uses.
 */
#include <gtest/gtest.h>

#include "codepage.h"
#include "descript.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";
// Closes a line whose comment spans several lines. Only with it are "\n" and "\\" read as escapes;
// without it they are plain text.
const std::string kMulti = "\x04\xC2";
std::string Gbk(const std::string& utf8) { return ConvertCodePage(utf8, CP_UTF8_PAGE, CP_GBK); }

// Every file comes back byte for byte when nothing is changed, whatever it holds.
TEST(Descript, aFileReadAndWrittenBackIsTheSameBytes) {
    // The samples include what a rewrite would easily normalise: a missing final line end, a lone
    // CR, mixed CRLF and LF, an unclosed quote and bytes after 0x04.
    const std::string files[] = {
        "",
        "a.txt 第一\r\nb.txt second\r\n",
        "a.txt no line end at the end",
        kBom + "\"my file.txt\" 有空格\n\n  indented line\n\"unclosed quote\n",
        "note.txt line one\\nline two\\\\" + kMulti + "\r\n",
        "x.doc comment\x04\x01\x02other program\xFF\r\n",
        Gbk("报告.txt 第二版，已交\r\n") + "plain.txt ascii\n",
        "lone\rcr.txt mixed\r\nnext.txt lf\n",
    };
    for (const std::string& bytes : files) EXPECT_EQ(DescriptBytes(ParseDescript(bytes)), bytes) << bytes;
}

// Expected fields of a file's first line, with name and comment already decoded to UTF-8.
struct ReadCase {
    const char* what;
    std::string bytes;
    DescriptEncoding encoding;
    std::string name;
    std::string comment;
    bool multiLine;
    // Starts with its own 0x04 and leaves out the closing kMulti: "a\nb", 0x04 0x01 "zz", kMulti
    // gives the trailer 0x04 0x01 "zz" and multiLine true.
    std::string trailer;
};

TEST(Descript, readsNamesCommentsAndTheFilesEncoding) {
    const ReadCase cases[] = {
        {"a plain line", "a.txt hello world", DescriptEncoding::Utf8, "a.txt", "hello world", false, ""},
        {"a quoted name", "\"my file.txt\"   二 三\r\n", DescriptEncoding::Utf8, "my file.txt", "二 三", false, ""},
        {"a quote inside a quoted name", "\"say \"hi.txt\" x", DescriptEncoding::Utf8, "say \"hi.txt", "x", false, ""},
        {"several lines", "n.txt one\\ntwo \\\\ \\t" + kMulti, DescriptEncoding::Utf8, "n.txt", "one\ntwo \\ \\t", true,
         ""},
        {"escapes are plain text on a single line", "n.txt a\\nb", DescriptEncoding::Utf8, "n.txt", "a\\nb", false, ""},
        {"another program's data", "x.doc 说明\x04\x01zz", DescriptEncoding::Utf8, "x.doc", "说明", false, "\x04\x01zz"},
        {"another program's data and several lines", "x.doc a\\nb\x04\x01zz" + kMulti, DescriptEncoding::Utf8, "x.doc",
         "a\nb", true, "\x04\x01zz"},
        {"GBK", Gbk("报告.txt 第二版") + "\r\n", DescriptEncoding::Gbk, "报告.txt", "第二版", false, ""},
        // 0x5C is a GBK trail byte: the escapes are read after decoding.
        {"GBK with escapes", Gbk("表.txt 表\\n二") + kMulti, DescriptEncoding::Gbk, "表.txt", "表\n二", true, ""},
        {"UTF-8 with a BOM", kBom + "a.txt 中", DescriptEncoding::Utf8, "a.txt", "中", false, ""},
    };
    for (const ReadCase& c : cases) {
        const DescriptFile file = ParseDescript(c.bytes);
        EXPECT_EQ(file.encoding, c.encoding) << c.what;
        // Asserted rather than expected, because front() on an empty vector is undefined.
        ASSERT_FALSE(file.lines.empty()) << c.what;
        const DescriptLine& line = file.lines.front();
        EXPECT_TRUE(line.entry) << c.what;
        EXPECT_EQ(line.name, c.name) << c.what;
        EXPECT_EQ(line.comment, c.comment) << c.what;
        EXPECT_EQ(line.multiLine, c.multiLine) << c.what;
        EXPECT_EQ(line.trailer, c.trailer) << c.what;
    }
    // Lines that do not parse as name and comment are still kept as lines, only not as entries,
    // which is what lets them be written back unchanged.
    for (const char* odd : {"\n", " starts with a blank", "\"never closed", "\"\" empty name"})
        for (const DescriptLine& line : ParseDescript(odd).lines) EXPECT_FALSE(line.entry) << odd;
}

// Names match by their exact bytes: another letter case is another file. Of several lines for a
// name the last counts: it was written after the others.
TEST(Descript, findsTheLastLineOfExactlyThatName) {
    const DescriptFile file = ParseDescript("Read.me upper\nread.me first\nread.me second\nREAD.ME third\n");
    // Stops the test on null before the next line dereferences the result. "READ.ME" comes later
    // in the file, so a match that ignored case would give "third".
    ASSERT_NE(FindDescriptLine(file, "read.me"), nullptr);
    EXPECT_EQ(FindDescriptLine(file, "read.me")->comment, "second");
    EXPECT_EQ(FindDescriptLine(file, "README"), nullptr);
}

// Both before and after are whole files, so a change to an unrelated byte fails the case too.
struct WriteCase {
    const char* what;
    std::string before;
    std::string name;
    std::string comment;
    DescriptChange change;
    std::string after;
};

TEST(Descript, writesCommentsKeepingEveryOtherByte) {
    // Neighbours that an edit must not disturb: a comment with UTF-8 letters and another program's
    // data, and a line starting with blanks that is no entry. Their CRLF ends also differ from the
    // LF of the line changed beside them.
    const std::string others = "keep.txt \xC3\xA9t\xC3\xA9\x04\x07\x08\r\n  odd line\r\n";
    const WriteCase cases[] = {
        {"a new file", "", "a.txt", "hi", DescriptChange::Added, "a.txt hi\r\n"},
        {"added with the file's LF", "b.txt x\n", "a.txt", "hi", DescriptChange::Added, "b.txt x\na.txt hi\n"},
        {"the last line gets its end", "b.txt x\r\nc.txt y", "a.txt", "hi", DescriptChange::Added,
         "b.txt x\r\nc.txt y\r\na.txt hi\r\n"},
        {"a blank in the name", others, "my file.txt", "新", DescriptChange::Added, others + "\"my file.txt\" 新\r\n"},
        {"several lines with backslashes", "", "n.txt", "C:\\dir\r\nline 2\nend", DescriptChange::Added,
         "n.txt C:\\\\dir\\nline 2\\nend" + kMulti + "\r\n"},
        {"a single line keeps its backslash", "", "n.txt", "C:\\dir", DescriptChange::Added, "n.txt C:\\dir\r\n"},
        {"a changed line keeps its end and the other program's data",
         "a.txt old\x04\x01zz\n" + others, "a.txt", "one\ntwo", DescriptChange::Changed,
         "a.txt one\\ntwo\x04\x01zz" + kMulti + "\n" + others},
        {"only the last line of a name is changed", "a.txt 1\r\na.txt 2\r\n", "a.txt", "3", DescriptChange::Changed,
         "a.txt 1\r\na.txt 3\r\n"},
        {"a comment the last line has already touches nothing", "a.txt 1\r\na.txt 2\r\n", "a.txt", "2",
         DescriptChange::Unchanged, "a.txt 1\r\na.txt 2\r\n"},
        {"the same comment touches nothing", "\"a.txt\"    same\\nnew" + kMulti + "\n", "a.txt", "same\r\nnew",
         DescriptChange::Unchanged, "\"a.txt\"    same\\nnew" + kMulti + "\n"},
        {"a name beginning with a quote", "", "\"q.txt", "x", DescriptChange::Added, "\"\"q.txt\" x\r\n"},
    };
    for (const WriteCase& c : cases) {
        DescriptFile file = ParseDescript(c.before);
        DescriptProblem problem;
        // The result tells Added, Changed and Unchanged apart. CR LF in a given comment counts as
        // one line break, so "same\r\nnew" equals a stored "same\nnew" and the line keeps even its
        // extra blanks after the name.
        EXPECT_EQ(SetDescriptComment(file, c.name, c.comment, problem), c.change) << c.what;
        const std::string bytes = DescriptBytes(file);
        EXPECT_EQ(bytes, c.after) << c.what;
        // What was written reads back as written.
        const DescriptLine* line = FindDescriptLine(ParseDescript(bytes), c.name);
        ASSERT_NE(line, nullptr) << c.what;
        DescriptFile again = ParseDescript(bytes);
        // Setting the same comment on the reparsed file must find nothing to do. That proves name
        // and comment both survived quoting and escaping, for instance "C:\dir" kept single on one
        // line but doubled among several.
        EXPECT_EQ(SetDescriptComment(again, c.name, c.comment, problem), DescriptChange::Unchanged) << c.what;
    }
}

TEST(Descript, aGbkFileIsWrittenInGbkAndAUtf8FileWithItsBom) {
    // Nothing states the encoding: it is recognised from the bytes, and the UTF-8 arguments below
    // have to be converted to match.
    DescriptFile gbk = ParseDescript(Gbk("旧.txt 旧的") + "\r\n");
    DescriptProblem problem;
    EXPECT_EQ(SetDescriptComment(gbk, "新.txt", "新的\n第二行", problem), DescriptChange::Added);
    // kMulti is appended outside Gbk() because it consists of raw marker bytes, not text to
    // convert.
    EXPECT_EQ(DescriptBytes(gbk), Gbk("旧.txt 旧的\r\n新.txt 新的\\n第二行") + kMulti + "\r\n");

    DescriptFile bom = ParseDescript(kBom + "a.txt x\n");
    EXPECT_EQ(SetDescriptComment(bom, "a.txt", "中文", problem), DescriptChange::Changed);
    // The mark stays once at the front although the first line was rewritten, and the LF end is
    // kept.
    EXPECT_EQ(DescriptBytes(bom), kBom + "a.txt 中文\n");
}

// UTF-8 lines (or a byte order mark) beside lines that are no UTF-8: each line is read in its own
// encoding; lines written into the file are UTF-8, the others keep their bytes.
TEST(Descript, aFileMixingUtf8AndGbkIsReadLineByLine) {
    const struct {
        const char* what;
        std::string bytes;
        // True when lines that are not UTF-8 stand beside non-ASCII UTF-8 or a byte order mark.
        // ASCII reads the same in both encodings, so ASCII beside GBK is an ordinary GBK file.
        bool mixed;
        std::vector<std::string> comments;
    } cases[] = {
        {"GBK appended to UTF-8", "a.txt 中文\r\n" + Gbk("b.txt 国标") + "\r\n", true, {"中文", "国标"}},
        {"UTF-8 appended to GBK", Gbk("b.txt 国标") + "\r\na.txt 中文\r\n", true, {"国标", "中文"}},
        {"GBK after a byte order mark", kBom + "a.txt x\r\n" + Gbk("b.txt 国标"), true, {"x", "国标"}},
        {"GBK beside ASCII only", "a.txt x\r\n" + Gbk("b.txt 国标"), false, {"x", "国标"}},
        {"UTF-8 only", "a.txt 中文\r\nb.txt y", false, {"中文", "y"}},
    };
    for (const auto& c : cases) {
        const DescriptFile file = ParseDescript(c.bytes);
        EXPECT_EQ(file.mixed, c.mixed) << c.what;
        // The loop below indexes file.lines by the expected count, so a mismatch has to end the
        // test first.
        ASSERT_EQ(file.lines.size(), c.comments.size()) << c.what;
        for (size_t k = 0; k < c.comments.size(); ++k) EXPECT_EQ(file.lines[k].comment, c.comments[k]) << c.what;
    }

    DescriptFile mixed = ParseDescript("a.txt 中文\r\n" + Gbk("b.txt 国标") + "\r\n");
    DescriptProblem problem;
    // The stored comment is in GBK and the argument in UTF-8. Unchanged shows that decoded text is
    // compared, so the line is not rewritten merely to change its encoding.
    EXPECT_EQ(SetDescriptComment(mixed, "b.txt", "国标", problem), DescriptChange::Unchanged);
    // The emoji has no place in GBK but is accepted, as a line added to a mixed file is written in
    // UTF-8.
    EXPECT_EQ(SetDescriptComment(mixed, "c.txt", "新😀", problem), DescriptChange::Added);
    EXPECT_EQ(DescriptBytes(mixed), "a.txt 中文\r\n" + Gbk("b.txt 国标") + "\r\nc.txt 新😀\r\n");
}

struct ProblemCase {
    const char* what;
    DescriptEncoding encoding;
    std::string name;
    std::string comment;
    int line;
    std::string character;
    // 0 when the offending bytes decode to no character, as for 0xFF; character then holds the raw
    // byte.
    unsigned codePoint;
};

// What the file's encoding cannot hold is named, and the file is left as it was.
TEST(Descript, refusesWhatTheEncodingCannotHold) {
    const ProblemCase cases[] = {
        {"a character GBK lacks", DescriptEncoding::Gbk, "a.txt", "第一行\r\n第二行😀", 2, "😀", 0x1F600},
        {"a name GBK lacks", DescriptEncoding::Gbk, "😀.txt", "x", 0, "😀", 0x1F600},
        {"0x04 in a comment", DescriptEncoding::Utf8, "a.txt", "a\nb\nc\x04", 3, "\x04", 0x04},
        {"bytes that are no UTF-8", DescriptEncoding::Utf8, "a.txt", "ok\xFF", 1, "\xFF", 0},
        {"a quote inside a name with blanks", DescriptEncoding::Utf8, "say \"hi\" now.txt", "x", 0, "\"", '"'},
        {"a line break in a name", DescriptEncoding::Utf8, "two\nlines", "x", 0, "\n", '\n'},
    };
    for (const ProblemCase& c : cases) {
        const std::string before = "keep.txt kept\r\n";
        DescriptFile file = ParseDescript(before);
        // The sample is plain ASCII and would parse alike in either encoding, so the field is set
        // by hand to choose the one that SetDescriptComment must respect.
        file.encoding = c.encoding;
        DescriptProblem problem;
        EXPECT_EQ(SetDescriptComment(file, c.name, c.comment, problem), DescriptChange::CannotHold) << c.what;
        EXPECT_EQ(problem.line, c.line) << c.what;
        EXPECT_EQ(problem.character, c.character) << c.what;
        EXPECT_EQ(problem.codePoint, c.codePoint) << c.what;
        // A refusal must leave no partial edit, neither a new line nor a changed one.
        EXPECT_EQ(DescriptBytes(file), before) << c.what;
    }
}

}  // namespace
