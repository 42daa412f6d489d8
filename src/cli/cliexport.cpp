/*
 * Exports note sets as JSON Lines, CSV or Markdown, merges JSON Lines back into the store, and
 * lists recorded paths. AddExchangeCommands registers the commands, and their options fill one
 * shared ExchangeOptions. On export, ReadNoteSets hands over the sets, JsonLine, CsvRows or
 * MarkdownSection turns each into text, and the output is written once the text is complete. On
 * import, ReadImportFile splits the file into lines, LineReader checks them, and ImportNoteSets
 * gets the sets only when no line failed. JsonLine and LineReader::read must agree on member names
 * and the "_base64" rule, or an export could not be read back.
 */
#include "cliexport.h"

#include <CLI/CLI.hpp>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <set>

#include "clioutput.h"
#include "clitext.h"
#include "exchange.h"
#include "filework.h"
#include "paths.h"
#include "sharedroots.h"

namespace {

// The version written as "format" on every line; a reader refuses a newer one.
constexpr int kExportFormat = 1;
// The most an import file may hold (1 GiB).
constexpr long long kImportFileLimit = 1ll << 30;

// Paths stay in their kept form inside this code and go through here just before they are printed;
// ExportCommand alone writes the kept form.
std::string Shown(const Store& store, const std::string& path) { return store.sharedRoots().Shown(path); }

// Gives back Fail's result, so a command can return it directly as its exit code.
int StoreFailure(const Store& store, const std::string& error) { return Fail(kExitFailed, StoreFailureText(store, error)); }

// A path from the command line as the other commands take it: relative to the working folder, a
// shared form as it is.
std::string Absolute(const std::string& path) {
    // An empty text has to stay empty: ListCommand passes its prefix through here, and an empty
    // prefix matches every path.
    if (path.empty() || IsSharedPath(path)) return path;
    // Completing may drop a final "/". For a list prefix that would matter: "/a/b/" matches only
    // what is inside the folder, while "/a/b" matches "/a/bc" too.
    std::string absolute = CompleteNotePath(path);
    // A prefix that ends with a separator keeps it.
    if (path.back() == '/' && (absolute.empty() || absolute.back() != '/')) absolute += '/';
    return absolute;
}

// Lossy for other codes: whatever is not "1.0" or "2.0" goes out as "unknown", and DirCodeOfKind
// brings that back as "0.0".
const char* KindKey(const std::string& dirCode) {
    if (dirCode == "1.0") return "folder";
    if (dirCode == "2.0") return "file";
    return "unknown";
}

// The reverse of KindKey. It refuses nothing: a missing kind (empty here) or a word it does not
// know becomes "0.0", so such a path is still imported.
std::string DirCodeOfKind(const std::string& kind) {
    if (kind == "folder") return "1.0";
    if (kind == "file") return "2.0";
    return "0.0";
}

// Uses Qt's default alphabet with padding, which is what the strict decoding in LineReader::text
// expects.
std::string Base64(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// --- JSON Lines -------------------------------------------------------------------------------

// A JSON string of UTF-8 text: only what JSON requires is escaped, so the line stays readable.
std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        // Plain char may be signed, and then the bytes of a multi-byte character are negative.
        // Without the cast they would pass the test for control characters below and index hex out
        // of range.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            // More than a JSON rule here: a raw line end inside a value would cut the record in
            // two, because ReadImportFile splits the file at each '\n'.
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// An object's members in the order they are put, as one line.
class JsonMembers {
public:
    // Both arguments go in as they are: json must already be valid JSON and key must need no
    // escaping. The comma is put before a member, and an empty text_ marks the first one, so "a"
    // then "b" gives "a":1,"b":2.
    void raw(const char* key, const std::string& json) {
        text_ += (text_.empty() ? "\"" : ",\"") + std::string(key) + "\":" + json;
    }
    // A text as the command line's JSON has it: a text that is not UTF-8 has U+FFFD for the bytes
    // that cannot be read, and its exact bytes in key + "_base64".
    void text(const char* key, const std::string& bytes) {
        // The common case writes one member. LineReader::text looks for the "_base64" member
        // first, so a text gets its exact bytes back in both cases.
        if (IsUtf8(bytes)) {
            raw(key, JsonString(bytes));
            return;
        }
        raw(key, JsonString(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString()));
        // The joined key is a temporary, but it lives until this call ends, and raw copies it into
        // text_.
        raw((std::string(key) + "_base64").c_str(), JsonString(Base64(bytes)));
    }
    // Does not reset text_, so each object needs a JsonMembers of its own.
    std::string object() const { return "{" + text_ + "}"; }

private:
    std::string text_;
};

// The elements must already be JSON. An empty list gives "[]", so JsonLine writes its arrays even
// when there is nothing in them.
std::string JsonArray(const std::vector<std::string>& objects) {
    std::string out = "[";
    for (size_t k = 0; k < objects.size(); ++k) out += (k ? "," : "") + objects[k];
    return out + "]";
}

// Builds the inner arrays first and the outer object last, since JsonMembers can only append. Ids
// and counts go through raw as numbers, and stored texts go through text, which deals with bytes
// that are not UTF-8.
std::string JsonLine(const ExchangeNoteSet& set) {
    std::vector<std::string> paths, items, log;
    for (const ExchangePath& p : set.paths) {
        JsonMembers m;
        m.text("path", p.path);
        m.raw("kind", JsonString(KindKey(p.dirCode)));
        m.text("time", p.time);
        paths.push_back(m.object());
    }
    for (const ExchangeItem& item : set.items) {
        JsonMembers m;
        m.text("name", item.name);
        m.text("type", item.type);
        // value_kind keeps apart what would otherwise look alike: an empty text, an empty blob and
        // a null value.
        switch (item.kind) {
            case ExchangeItem::Value::Text:
                m.raw("value_kind", "\"text\"");
                m.text("value", item.value);
                break;
            case ExchangeItem::Value::Blob:
                // Written with raw instead of text on purpose: text would put blob bytes that
                // happen to be valid UTF-8 into "value" and leave out "value_base64", which the
                // reader demands for a blob.
                m.raw("value_kind", "\"blob\"");
                m.raw("value", "null");
                m.raw("value_base64", JsonString(Base64(item.value)));
                break;
            case ExchangeItem::Value::Null:
                m.raw("value_kind", "\"null\"");
                m.raw("value", "null");
                break;
        }
        m.text("time", item.time);
        m.text("src", item.src);
        items.push_back(m.object());
    }
    for (const ExchangeLogLine& line : set.log) {
        JsonMembers m;
        m.text("line", line.line);
        m.text("time", line.time);
        log.push_back(m.object());
    }
    JsonMembers m;
    m.raw("format", std::to_string(kExportFormat));
    m.raw("id", std::to_string(set.id));
    m.text("created", set.created);
    m.raw("paths", JsonArray(paths));
    m.raw("items", JsonArray(items));
    m.raw("log", JsonArray(log));
    // This line end is the only raw one in the record, as those inside values were escaped by
    // JsonString.
    return m.object() + "\n";
}

// --- CSV (RFC 4180) ---------------------------------------------------------------------------

const char* const kCsvHeader = "note_id,path,path_kind,item,item_type,item_value,item_time,item_source\r\n";

// Quotes a field only when it holds a comma, a quote or a line end, and doubles the quotes inside:
// a"b,c becomes "a""b,c". Other bytes pass unchanged, including those that are not UTF-8.
std::string CsvField(const std::string& bytes) {
    if (bytes.find_first_of(",\"\r\n") == std::string::npos) return bytes;
    std::string out = "\"";
    for (const char c : bytes) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Writes one row for each pair of path and item, so a set with 2 paths and 3 items gives 6 rows
// that share the same note_id. The log has no column.
std::string CsvRows(const ExchangeNoteSet& set) {
    std::string out;
    for (const ExchangePath& p : set.paths) {
        const std::string start = std::to_string(set.id) + "," + CsvField(p.path) + "," + KindKey(p.dirCode) + ",";
        // A set without items still gets a row for each path. start holds three fields and ends
        // with a comma, and the four commas here make the five empty item fields, which adds up to
        // the eight columns of kCsvHeader.
        if (set.items.empty()) out += start + ",,,,\r\n";
        for (const ExchangeItem& item : set.items) {
            // A picture's bytes stay out; its name, type and source file name are there.
            const std::string value = item.kind == ExchangeItem::Value::Text ? item.value : std::string();
            // The column order must follow kCsvHeader. A blob and a null both have an empty value
            // here; only the other columns tell about them.
            out += start + CsvField(item.name) + "," + CsvField(item.type) + "," + CsvField(value) + "," +
                   CsvField(item.time) + "," + CsvField(item.src) + "\r\n";
        }
    }
    return out;
}

// --- Markdown ---------------------------------------------------------------------------------

// Text shown as it is inside a paragraph, a heading or a list item (never at a line's start): the
// marks that would change it there escaped, line ends made blanks.
std::string MarkdownText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Each line end character becomes a blank of its own, so CR LF gives two. A raw one would
        // end the heading or list item the text stands in.
        if (c == '\r' || c == '\n') {
            out += ' ';
            continue;
        }
        // The backslash is in the set too, so one in the text is not taken for an escape. All the
        // marks are ASCII, so no byte of a multi-byte UTF-8 character can match: a*b becomes a\*b.
        if (std::string_view("\\`*_[]<>#~").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// The longest run of backticks in `text`.
size_t LongestBacktickRun(const std::string& text) {
    size_t longest = 0, run = 0;
    for (const char c : text) {
        // Another character sets the run back to 0, while longest keeps the best so far: for
        // "a``b`" the runs are 2 and 1 and the result is 2.
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A path as inline code, its bytes untouched.
std::string MarkdownCode(const std::string& text) {
    // Line ends are the exception to the untouched bytes: they become blanks, because the code
    // stands in a one-line list item.
    std::string flat = text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::replace(flat.begin(), flat.end(), '\r', ' ');
    // A fence one longer than any run inside cannot be closed early. A path without backticks gets
    // one; "a`b" has a run of 1 and gets two.
    const std::string fence(LongestBacktickRun(flat) + 1, '`');
    // A backtick at either end would join the fence and change its length. Markdown drops one
    // blank from each side again when it shows the code.
    const bool pad = !flat.empty() && (flat.front() == '`' || flat.back() == '`');
    return fence + (pad ? " " : "") + flat + (pad ? " " : "") + fence;
}

// A text item's content as a fenced block, its lines as they are.
std::string MarkdownBlock(const std::string& text) {
    // A fenced block needs at least three backticks. Content with a run of three, such as a
    // Markdown sample, gets a fence of four.
    const std::string fence(std::max<size_t>(3, LongestBacktickRun(text) + 1), '`');
    std::string block = fence + "text\n" + text;
    // The closing fence must stand on a line of its own. Empty text needs nothing added, since the
    // opening line has already ended.
    if (!text.empty() && text.back() != '\n') block += "\n";
    return block + fence + "\n";
}

// The translated counterpart of KindKey, for people to read; it is never read back, so the wording
// may change with the language.
std::string KindWord(const std::string& dirCode) {
    if (dirCode == "1.0") return cli::translate("velumark-cli", "文件夹");
    if (dirCode == "2.0") return cli::translate("velumark-cli", "文件");
    return cli::translate("velumark-cli", "文件(夹)");
}

// Heading levels nest the report: ## for a set, ### for its paths, items and log, #### for an
// item. Stored texts go through MarkdownText, MarkdownCode or MarkdownBlock, so that their own
// marks do not break that structure.
std::string MarkdownSection(const ExchangeNoteSet& set) {
    std::string out = "## " + Fill(cli::translate("velumark-cli", "注释 %1"), {std::to_string(set.id)}) + "\n\n";
    if (!set.created.empty())
        out += Fill(cli::translate("velumark-cli", "创建于 %1"), {MarkdownText(set.created)}) + "\n\n";
    out += "### " + cli::translate("velumark-cli", "路径") + "\n\n";
    for (const ExchangePath& p : set.paths)
        out += "- " +
               Fill(cli::translate("velumark-cli", "%1 %2，记录于 %3"),
                    {KindWord(p.dirCode), MarkdownCode(p.path), MarkdownText(p.time)}) +
               "\n";
    out += "\n### " + cli::translate("velumark-cli", "注释项") + "\n\n";
    if (set.items.empty()) out += cli::translate("velumark-cli", "（没有注释项）") + "\n\n";
    for (const ExchangeItem& item : set.items) {
        out += "#### " + MarkdownText(item.name) + "\n\n";
        out += Fill(cli::translate("velumark-cli", "类型：%1，保存于 %2"),
                    {MarkdownText(item.type), MarkdownText(item.time)});
        // The type line above is still open here. A text item ends it and puts its block below;
        // otherwise the sentence goes on with a semicolon and the size in bytes.
        if (item.kind == ExchangeItem::Value::Text) {
            out += "\n\n" + MarkdownBlock(item.value) + "\n";
            continue;
        }
        // Pictures are named, not shown.
        const std::string size = std::to_string(item.value.size());
        out += (item.src.empty() ? Fill(cli::translate("velumark-cli", "；图片（%1 字节）没有导出"), {size})
                                 : Fill(cli::translate("velumark-cli", "；图片（%1 字节，来源 %2）没有导出"),
                                        {size, MarkdownText(item.src)})) +
               "\n\n";
    }
    out += "### " + cli::translate("velumark-cli", "日志") + "\n\n";
    if (set.log.empty()) out += cli::translate("velumark-cli", "（没有日志）") + "\n";
    for (const ExchangeLogLine& line : set.log) out += "- " + MarkdownText(line.line) + "\n";
    return out + "\n";
}

// --- reading JSON Lines -----------------------------------------------------------------------

// Reads one line's note set; false with `why` (the user's words) when the line is not one.
class LineReader {
public:
    // Set by fail and not cleared by a later success, so it means something only right after read
    // returned false.
    std::string why;

    // Reads a text member into out. When "key_base64" is there it wins and the plain member is not
    // looked at, as that one may hold U+FFFD in place of bytes. With required false a missing
    // member gives an empty text, but one of the wrong type, null included, is still refused.
    bool text(const QJsonObject& o, const char* key, std::string& out, bool required = true) {
        const QString base64Key = QString(key) + "_base64";
        if (o.contains(base64Key)) {
            const QJsonValue v = o.value(base64Key);
            const auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // isString has to be tested as well: toString gives an empty text for a number or
            // null, and that decodes without error to no bytes. Characters outside Latin-1 turn
            // into "?", which is not Base64 and makes the decoding fail.
            if (!v.isString() || !decoded)
                return fail(Fill(cli::translate("velumark-cli", "%1 不是 Base64 文本"), {base64Key.toStdString()}));
            out = (*decoded).toStdString();
            return true;
        }
        const QJsonValue v = o.value(key);
        if (v.isUndefined() && !required) {
            out.clear();
            return true;
        }
        if (!v.isString())
            return fail(Fill(v.isUndefined() ? cli::translate("velumark-cli", "%1 缺失")
                                             : cli::translate("velumark-cli", "%1 应为文本"),
                             {key}));
        out = v.toString().toStdString();
        return true;
    }

    // A missing array counts as empty, so a line may leave out "items" or "log"; null or another
    // type is refused. read checks for itself that "paths" is not empty.
    bool array(const QJsonObject& o, const char* key, QJsonArray& out) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) {
            out = {};
            return true;
        }
        if (!v.isArray()) return fail(Fill(cli::translate("velumark-cli", "%1 应为数组"), {key}));
        out = v.toArray();
        return true;
    }

    // what is the name of the array the value came from, and it is used only in the message.
    bool object(const QJsonValue& v, const char* what, QJsonObject& out) {
        if (!v.isObject()) return fail(Fill(cli::translate("velumark-cli", "%1中的每一项应为对象"), {what}));
        out = v.toObject();
        return true;
    }

    // Returns false so that a check can set the reason and leave in one statement.
    bool fail(const std::string& text) {
        why = text;
        return false;
    }

    // Checks the whole record and fills set as it goes, so after false the set may be half filled
    // and must be dropped, as ReadImportFile does. The checks stop at the first fault, and that is
    // the one why names.
    bool read(const QByteArray& line, ExchangeNoteSet& set) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError)
            return fail(
                Fill(cli::translate("velumark-cli", "不是有效的 JSON（%1）"), {error.errorString().toStdString()}));
        if (!document.isObject()) return fail(cli::translate("velumark-cli", "不是 JSON 对象"));
        const QJsonObject o = document.object();
        const QJsonValue format = o.value("format");
        if (!format.isDouble()) return fail(cli::translate("velumark-cli", "没有 format，不是 Velumark 导出的注释"));
        // Compared as a number and exactly, so 1 and 1.0 are accepted, while 2, 0 and 1.5 are
        // refused.
        if (format.toDouble() != kExportFormat)
            return fail(Fill(cli::translate("velumark-cli", "格式版本是 %1，本程序只认识版本 %2"),
                             {QString::number(format.toDouble()).toStdString(), std::to_string(kExportFormat)}));
        const QJsonValue id = o.value("id");
        // The first test after the type refuses 0 and negative ids. toInteger gives 0 for a number
        // that is not whole, so 1.5 fails the comparison; so does a number too large for 64 bits.
        if (!id.isDouble() || id.toDouble() < 1 || id.toDouble() != static_cast<double>(id.toInteger()))
            return fail(cli::translate("velumark-cli", "id 应为正整数"));
        set.id = id.toInteger();
        QJsonArray paths, items, log;
        // The || chain ends at the first failure, so why is not overwritten by a later member.
        if (!text(o, "created", set.created, false) || !array(o, "paths", paths) || !array(o, "items", items) ||
            !array(o, "log", log))
            return false;
        if (paths.isEmpty()) return fail(cli::translate("velumark-cli", "paths 中没有路径"));
        // Holds the decoded bytes, so a path given plainly and the same path given in Base64 count
        // as one.
        std::set<std::string> seen;
        for (const QJsonValue& v : paths) {
            QJsonObject p;
            ExchangePath path;
            std::string kind;
            if (!object(v, "paths", p) || !text(p, "path", path.path) || !text(p, "kind", kind, false) ||
                !text(p, "time", path.time, false))
                return false;
            // A path no command could name afterwards is refused with the line, as any other fault of it.
            switch (CheckOutsidePath(path.path)) {
                case OutsidePathFault::None:
                    break;
                case OutsidePathFault::Empty:
                    return fail(cli::translate("velumark-cli", "路径不能为空"));
                case OutsidePathFault::Nul:
                    return fail(cli::translate("velumark-cli", "路径中有 NUL 字符"));
                case OutsidePathFault::Relative:
                    return fail(Fill(cli::translate("velumark-cli", "路径不是绝对路径：%1"), {path.path}));
            }
            // Exact bytes are compared here. Spellings that differ, such as "/a" and "/a/", both
            // pass.
            if (!seen.insert(path.path).second)
                return fail(Fill(cli::translate("velumark-cli", "路径重复：%1"), {path.path}));
            // The kind is optional and not checked: a missing or unknown one is recorded as "0.0".
            path.dirCode = DirCodeOfKind(kind);
            set.paths.push_back(std::move(path));
        }
        // The same set serves the item names next; with the paths still in it, an item named like
        // a path would be refused as a duplicate.
        seen.clear();
        for (const QJsonValue& v : items) {
            QJsonObject i;
            ExchangeItem item;
            std::string kind;
            if (!object(v, "items", i) || !text(i, "name", item.name) || !text(i, "type", item.type) ||
                !text(i, "value_kind", kind, false) || !text(i, "time", item.time, false) || !text(i, "src", item.src, false))
                return false;
            if (!seen.insert(item.name).second)
                return fail(Fill(cli::translate("velumark-cli", "注释项名称重复：%1"), {item.name}));
            // An item without value_kind is read as text, and its "value" is then required. An
            // empty text is valid, a null is not.
            if (kind.empty() || kind == "text") {
                if (!text(i, "value", item.value)) return false;
            } else if (kind == "blob") {
                item.kind = ExchangeItem::Value::Blob;
                // Must come before the call to text, which would otherwise accept a plain string
                // in "value" as the blob's bytes. Once the member is known to be there, text
                // decodes it and does not look at the null that JsonLine writes as "value".
                if (!i.contains("value_base64"))
                    return fail(Fill(cli::translate("velumark-cli", "%1 缺失"), {"value_base64"}));
                if (!text(i, "value", item.value)) return false;
            } else if (kind == "null") {
                // The value stays empty, and a "value" member that is there anyway is ignored.
                item.kind = ExchangeItem::Value::Null;
            } else {
                return fail(Fill(cli::translate("velumark-cli", "value_kind 只能是 text、blob 或 null：%1"), {kind}));
            }
            set.items.push_back(std::move(item));
        }
        for (const QJsonValue& v : log) {
            QJsonObject l;
            ExchangeLogLine line;
            if (!object(v, "log", l) || !text(l, "line", line.line) || !text(l, "time", line.time, false)) return false;
            set.log.push_back(std::move(line));
        }
        return true;
    }
};

// Reads every note set of the file; false with the message written when it cannot be read.
bool ReadImportFile(const std::string& file, std::vector<ExchangeNoteSet>& sets, int& exitCode) {
    // detail is filled by ReadInputFile and goes into the messages; named is what they call the
    // source, since "-" alone would tell the user little.
    std::string bytes, detail;
    const std::string named = file == "-" ? cli::translate("velumark-cli", "标准输入") : file;
    switch (ReadInputFile(file, kImportFileLimit, bytes, detail)) {
        case InputRead::Ok:
            break;
        case InputRead::NotRegular:
            exitCode =
                Fail(kExitFailed, Fill(cli::translate("velumark-cli", "不是普通文件（%1）：%2"), {detail, file}));
            return false;
        case InputRead::TooLarge:
            exitCode = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "%1超过 1 GiB，没有导入"), {named}));
            return false;
        case InputRead::CannotOpen:
            exitCode = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "读取文件失败：%1：%2"), {named, detail}));
            return false;
    }
    LineReader reader;
    size_t number = 0;
    // Walks the bytes line by line. An empty file gives no sets and still succeeds. A last line
    // without '\n' ends at the size of the file; start then lies one past it and the loop stops.
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        // Blank lines are counted before they are skipped, so the number in a message is the one
        // an editor shows.
        ++number;
        const QByteArray line(bytes.data() + start, static_cast<qsizetype>(end - start));
        start = end + 1;
        // trimmed also removes a '\r', so a blank line ending in CR LF is skipped as well. On
        // other lines a trailing '\r' is plain white space to the JSON parser.
        if (line.trimmed().isEmpty()) continue;
        ExchangeNoteSet set;
        // sets may already hold the earlier lines here. The message still holds true, because
        // ImportCommand returns on false before it calls ImportNoteSets.
        if (!reader.read(line, set)) {
            exitCode = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "第 %1 行：%2；没有导入任何注释：%3"),
                                              {std::to_string(number), reader.why, named}));
            return false;
        }
        sets.push_back(std::move(set));
    }
    return true;
}

}  // namespace

int ExportCommand(Store& store, const CliOptions& o, const ExchangeOptions& x) {
    const bool toStandardOutput = x.output.empty() || x.output == "-";
    // The exported data and the JSON result would end up mixed in one stream, so this is refused
    // before the store is read.
    if (toStandardOutput && o.json)
        return Fail(
            kExitUsage,
            cli::translate(
                "velumark-cli",
                "导出的内容写到标准输出时不能同时用 --json；用 -o FILE 写到文件，用法见 velumark-cli export --help"));
    // Brings PATH into the form the store keeps, so that a local path below a shared root is
    // looked up under its shared form. An empty text stands for no limit.
    const std::string under = x.under.empty() ? std::string() : store.sharedRoots().ToStored(Absolute(x.under));
    // The whole export is collected in memory first, so a failure partway through reading prints
    // nothing and leaves the output file as it was.
    std::string out;
    if (x.format == "csv") out = kCsvHeader;
    if (x.format == "markdown") out = "# " + cli::translate("velumark-cli", "Velumark 注释") + "\n\n";
    long long count = 0;
    std::string error;
    const int rc = ReadNoteSets(
        store, under,
        [&](ExchangeNoteSet&& set) {
            // Whatever is not csv or markdown is written as JSON Lines. The option's check in
            // AddExchangeCommands keeps other words from getting this far.
            out += x.format == "csv" ? CsvRows(set) : x.format == "markdown" ? MarkdownSection(set) : JsonLine(set);
            ++count;
            return true;
        },
        error);
    if (rc != kStoreOk) return StoreFailure(store, error);
    if (toStandardOutput) {
        WriteData(out);
        return kExitOk;
    }
    std::string reason;
    if (!WriteFileAtomically(x.output, out, x.force, reason)) {
        // An existing file is told from other failures by its reason text, so that the message can
        // point to --force.
        if (reason == FileExistsReason())
            return Fail(kExitFailed,
                        Fill(cli::translate("velumark-cli", "文件已存在：%1（用 --force 覆盖）"), {x.output}));
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "导出失败：%1：%2"), {x.output, reason}));
    }
    if (o.json) {
        QJsonObject result;
        PutText(result, "file", x.output);
        result.insert("format", QString::fromStdString(x.format));
        // Counts sets, not lines: a CSV export may have more rows than this number.
        result.insert("note_sets", static_cast<qint64>(count));
        WriteJson(result);
    } else {
        WriteOut(Fill(cli::translate("velumark-cli", "已导出 %1 个注释：%2"), {std::to_string(count), x.output}) +
                 "\n");
    }
    return kExitOk;
}

int ImportCommand(Store& store, const CliOptions& o, const ExchangeOptions& x) {
    std::vector<ExchangeNoteSet> sets;
    int code = kExitOk;
    // The file is read and checked to its end before the store is touched; code has been set by
    // the failing read.
    if (!ReadImportFile(x.file, sets, code)) return code;
    // Paths are brought in as the file keeps them: shared forms stay shared.
    const ImportResult result = ImportNoteSets(store, sets, x.replace);
    if (result.status != OpStatus::Done) return StoreFailure(store, result.error);
    // The spelling the store has a file's path under, where it differs.
    const auto recordedAs = [](const SkippedNoteSet& s, const std::string& path) -> const std::string* {
        for (const auto& [given, recorded] : s.spelledOtherwise)
            if (given == path) return &recorded;
        return nullptr;
    };
    // In this form the large pictures are part of the object and no separate warnings are written.
    if (o.json) {
        QJsonObject out;
        QJsonArray added, skipped, large;
        for (const ImportedNoteSet& a : result.added) {
            QJsonObject row;
            // file_id is the id in the import file and note_id the one in the store; they may
            // differ, so both are given.
            row.insert("file_id", a.fileId);
            row.insert("note_id", a.noteId);
            PutText(row, "path", Shown(store, a.path));
            added.append(row);
        }
        for (const SkippedNoteSet& s : result.skipped) {
            QJsonObject row;
            row.insert("file_id", s.fileId);
            QJsonArray recorded, unrecorded, replaced;
            for (const auto& [path, noteId] : s.recorded) {
                QJsonObject p = TextObject("path", Shown(store, path));
                p.insert("note_id", noteId);
                if (const std::string* as = recordedAs(s, path)) PutText(p, "recorded_as", Shown(store, *as));
                recorded.append(p);
            }
            // These paths had no note yet, but another path of the same set had one, so the whole
            // set was left out. They are listed so that the user can see what is still missing.
            for (const std::string& path : s.unrecorded) unrecorded.append(TextObject("path", Shown(store, path)));
            for (const long long noteId : s.replaced) replaced.append(noteId);
            row.insert("recorded", recorded);
            row.insert("unrecorded", unrecorded);
            row.insert("replaced", replaced);
            skipped.append(row);
        }
        for (const LargePicture& picture : result.largePictures) {
            QJsonObject row = TextObject("name", picture.name);
            row.insert("note_id", picture.noteId);
            row.insert("bytes", static_cast<qint64>(picture.bytes));
            large.append(row);
        }
        out.insert("added", added);
        out.insert("skipped", skipped);
        out.insert("large_pictures", large);
        WriteJson(out);
        return kExitOk;
    }
    // Fail is used only to write the message: its result is dropped, and the import still ends
    // with kExitOk.
    for (const LargePicture& picture : result.largePictures)
        Fail(kExitOk, Fill(cli::translate("velumark-cli",
                                          "注释 %1 的图片“%2”有 %3 字节，超过注释页能放入的 1 MB（1048576 字节），已原样导入"),
                           {std::to_string(picture.noteId), picture.name, std::to_string(picture.bytes)}));
    std::string text;
    for (const ImportedNoteSet& a : result.added) {
        // The id from the file is mentioned only when the set got another one in the store.
        text += (a.noteId != a.fileId ? Fill(cli::translate("velumark-cli", "已导入注释 %1（文件中为 %2）：%3"),
                                             {std::to_string(a.noteId), std::to_string(a.fileId), Shown(store, a.path)})
                                      : Fill(cli::translate("velumark-cli", "已导入注释 %1：%2"),
                                             {std::to_string(a.noteId), Shown(store, a.path)})) +
                "\n";
    }
    size_t replaced = 0;
    for (const SkippedNoteSet& s : result.skipped) {
        const bool replacing = !s.replaced.empty();
        // Counts sets, not notes: a set whose items went into two existing notes adds 1, so the
        // number fits the count of skipped sets it is printed with.
        replaced += replacing ? 1 : 0;
        for (const auto& [path, noteId] : s.recorded) {
            // The arguments are path first and recorded spelling second, although the sentence
            // uses %2 before %1. A translation may order them as it likes, but the numbers must
            // keep their meaning.
            if (const std::string* as = recordedAs(s, path)) {
                text += Fill(replacing ? cli::translate("velumark-cli", "已有注释（记录为 %2），注释项已替换：%1")
                                       : cli::translate("velumark-cli", "已有注释（记录为 %2），跳过：%1"),
                             {Shown(store, path), Shown(store, *as)}) +
                        "\n";
                continue;
            }
            text += Fill(replacing ? cli::translate("velumark-cli", "已有注释，注释项已替换：%1")
                                   : cli::translate("velumark-cli", "已有注释，跳过：%1"),
                         {Shown(store, path)}) +
                    "\n";
        }
        for (const std::string& path : s.unrecorded)
            text +=
                Fill(cli::translate("velumark-cli", "未导入（同一注释的其他路径已有注释）：%1"), {Shown(store, path)}) +
                "\n";
    }
    // A set whose items replaced others is still in skipped. With 5 sets, 3 added and 2 skipped of
    // which 1 replaced, the line says 3 and 2, and with --replace adds that 1 of them replaced
    // items.
    text += Fill(cli::translate("velumark-cli", "导入 %1 个注释，跳过 %2 个"),
                 {std::to_string(result.added.size()), std::to_string(result.skipped.size())});
    if (x.replace)
        text +=
            Fill(cli::translate("velumark-cli", "（其中 %1 个替换了已有注释的注释项）"), {std::to_string(replaced)});
    WriteOut(text + "\n");
    return kExitOk;
}

int ListCommand(Store& store, const CliOptions& o, const ExchangeOptions& x) {
    std::vector<std::pair<std::string, long long>> paths;
    std::string error;
    if (ReadRecordedPaths(store, paths, error) != kStoreOk) return StoreFailure(store, error);
    // Not turned into the kept form as --under is: the prefix may be only the beginning of a name,
    // and it is compared with both forms below.
    const std::string prefix = Absolute(x.prefix);
    // The prefix is matched against what is shown and against the kept form alike.
    const auto starts = [&](const std::string& path) { return path.compare(0, prefix.size(), prefix) == 0; };
    std::vector<std::pair<std::string, long long>> shown;
    for (const auto& [path, noteId] : paths) {
        const std::string local = Shown(store, path);
        if (starts(local) || starts(path)) shown.emplace_back(local, noteId);
    }
    // In the byte order of what is shown (a shared form's local path sorts where it is shown).
    std::sort(shown.begin(), shown.end());
    if (o.json) {
        QJsonArray list;
        for (const auto& [path, noteId] : shown) {
            QJsonObject row = TextObject("path", path);
            row.insert("note_id", noteId);
            list.append(row);
        }
        QJsonObject out;
        out.insert("paths", list);
        WriteJson(out);
        return kExitOk;
    }
    // std::string carries the NUL bytes along with the rest. With -0 a path that has a line end in
    // its name can still be told from the next one.
    std::string text;
    // With -0 the paths alone, as find -print0 writes them.
    for (const auto& [path, noteId] : shown) text += o.nul ? path + '\0' : std::to_string(noteId) + "\t" + path + "\n";
    // No match is not an error: nothing is listed and the command ends with kExitOk.
    WriteOut(text);
    return kExitOk;
}

// The handlers capture x by reference and run after parsing, so x must outlive both. The commands
// share it, each using its own fields.
void AddExchangeCommands(const CommandMaker& command, ExchangeOptions& x) {
    CLI::App* exportApp =
        command("export",
                cli::translate("velumark-cli",
                               "导出所有注释（或 --under PATH 下的）：路径、注释项、日志和时间，默认为 JSON Lines"),
                false, [&x](Store& store, CliOptions& o) { return ExportCommand(store, o, x); });
    // The check matters beyond the message: ExportCommand tests only for csv and markdown and
    // takes other words as JSON Lines.
    exportApp
        ->add_option(
            "--format", x.format,
            cli::translate("velumark-cli", "jsonl（完整，可由 import 读回）、csv 或 markdown（便于阅读的报告）"))
        ->type_name("jsonl|csv|markdown")
        ->check(CLI::IsMember({"jsonl", "csv", "markdown"}));
    exportApp
        ->add_option("--under", x.under,
                     cli::translate("velumark-cli", "只导出有路径在 PATH 之内（或就是 PATH）的注释"))
        ->type_name("PATH");
    exportApp->add_option("-o,--output", x.output, cli::translate("velumark-cli", "写到文件 FILE（默认为标准输出）"))
        ->type_name("FILE");
    exportApp->add_flag("--force", x.force, cli::translate("velumark-cli", "覆盖已存在的普通文件"));
    // The column list in this text repeats kCsvHeader, and the two must be changed together.
    exportApp->footer(cli::translate(
        "velumark-cli",
        "所有注释在同一时刻的状态：导出期间其他窗口的更改要么全部在内，要么全不在内。路径按数据中保存的形式"
        "（原样的字节，团队库中共享根下的路径为 velumark://名称/...）导出。\n"
        "jsonl：每行一个注释，图片为 Base64，不是 UTF-8 的文本另有“键名_base64”；格式见 docs/export-format.md。\n"
        "csv：RFC 4180，以逗号分隔，每行以 CR LF 结束，每个路径的每个注释项一行，"
        "列为 "
        "note_id,path,path_kind,item,item_type,item_value,item_time,item_source；图片不导出，只有名称和来源文件名；"
        "不含日志。\n"
        "markdown：每个注释一节，列出路径、注释项（图片只列名称）和日志。\n"
        "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));

    CLI::App* importApp = command(
        "import",
        cli::translate("velumark-cli", "把 export 导出的 JSON Lines 文件 FILE 合并到数据中，整个导入是一个事务"), true,
        [&x](Store& store, CliOptions& o) { return ImportCommand(store, o, x); });
    // Required, so ImportCommand does not have to deal with a missing name; standard input must be
    // asked for with "-".
    importApp->add_option("FILE", x.file, cli::translate("velumark-cli", "要导入的文件（- 为标准输入）"))
        ->type_name("")
        ->required();
    importApp->add_flag("--replace", x.replace,
                        cli::translate("velumark-cli", "已有注释的路径：用文件中的注释项替换它们的注释项"));
    // Promises users that one bad line stops the whole import, which rests on ReadImportFile
    // giving up at the first fault. A change there has to be made in this text as well.
    importApp->footer(cli::translate(
        "velumark-cli",
        "路径都还没有注释的注释按原样加入：路径、注释项、日志和它们的时间，注释编号在数据中未用过时保持不变。"
        "有路径已有注释的注释整个跳过并列出；加 --replace 时，这些路径的注释的注释项换成文件中的，"
        "其余路径不加入。文件有一行不对时什么也不导入，路径为空、不是绝对路径或含有 NUL 字符的行也是。"
        "路径按文件中的字节记录；去掉重复的“/”、“/./”和末尾的“/”后已有注释的路径也算已有注释。"
        "超过 1 MB 的图片照样导入，并给出警告。\n"
        "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));

    CLI::App* listApp =
        command("list", cli::translate("velumark-cli", "列出所有有注释的路径（或以 PREFIX 开头的）及其注释编号"), false,
                [&x](Store& store, CliOptions& o) { return ListCommand(store, o, x); });
    // Optional: without it x.prefix keeps its initial value, and an empty one lists all paths.
    listApp->add_option("PREFIX", x.prefix, cli::translate("velumark-cli", "只列出以此开头的路径"))->type_name("");
    listApp->footer(cli::translate("velumark-cli",
                                   "每条记录：注释编号、制表符、路径，按路径排列；加 -0 时只输出路径。\n"
                                   "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));
}
