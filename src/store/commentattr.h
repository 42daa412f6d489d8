// The notes of a path as the freedesktop comment attribute of its file or folder
// (user.xdg.comment), which file managers show and desktop search indexes.
//
// The attribute holds the note set's items that are not pictures, one line "名称：内容" each, in
// the order the note page lists them. Velumark keeps, per recorded path, a hash of the text it
// wrote there last (the table velumark_xattr, which older versions ignore): an attribute is
// Velumark's when it is absent or its hash is that one. Any other text was written by the user or
// another tool and is never replaced or removed; the diagnostic log says it was left alone.
//
// A text whose hash Velumark recorded for any path also counts as its own on a path that has a
// record and still holds the file kept for it (path_identity: the same device and inode): a file
// that got another path's text while the two were swapped is corrected, while a copy made
// elsewhere with its attributes (cp --preserve=xattr) keeps what it carries.
//
// A change decides inside its transaction what to write and records the hashes, and writes the
// attributes after the commit: a failed commit writes nothing, and an attribute that cannot be
// written never fails the change (the record is set back to what is on disk).
//
// The decision and the write are on one opened file: a path is opened without following a link
// and only a regular file or a folder is written, and only when it is the file whose identity the
// store kept for that path (where one is kept: a shared path's is not). A file renamed onto the
// path after the decision is not written; the file decided on is, wherever it went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Store;
struct ItemDetail;

inline constexpr const char* kCommentAttributeName = "user.xdg.comment";
// What is written at most, in bytes: ext4 takes about 4 KB in one attribute value (a longer one
// fails with ENOSPC or E2BIG). A longer text is cut and ends with "…"; when the file system takes
// less still (other attributes use the room), it is cut shorter.
inline constexpr std::size_t kCommentAttributeLimit = 4000;

// The attribute text of a path's items: "名称：内容" for each item that is not a picture.
std::string CommentAttributeText(const std::vector<ItemDetail>& items);
// `text` when it has at most `limit` bytes; else its start, cut at a UTF-8 character boundary, and
// "…", in at most `limit` bytes.
std::string CutAttributeText(const std::string& text, std::size_t limit);
// The hash kept of a text written: 16 hexadecimal digits.
std::string AttributeHash(const std::string& text);

// The attribute of a file or folder on this machine's disk.
enum class AttributeState {
    Absent,       // the file has none
    Present,      // `value` holds it
    Unsupported,  // the file system keeps no user attributes here, or the file may not be changed
    Missing,      // nothing of that name on disk
    Failed,       // it could not be read otherwise (errno in `error`)
};
// With `followLink` false a symbolic link at the path reads as having none (a link takes no user
// attribute of its own).
AttributeState ReadCommentAttribute(const std::string& diskPath, std::string& value, int& error,
                                    bool followLink = true);
// Whether `error` (an errno) means the file system or the file takes no user attribute.
bool AttributeRefused(int error);

// What a change did, or would do, to the attributes of the paths it touched.
struct AttributeReport {
    std::vector<std::string> written;    // the notes' text was written
    std::vector<std::string> removed;    // no notes are left: Velumark's text went
    std::vector<std::string> unchanged;  // already as it should be, or nothing to write
    std::vector<std::string> foreign;    // another text is there: left alone
    std::vector<std::string> refused;    // the file system or the file takes no user attribute
    std::vector<std::string> cut;        // written, but cut to what the file system takes
    std::vector<std::string> otherFile;  // the path holds another file than the one kept for it: left alone
};

// A file or folder held open from the decision to the write (POSIX; nothing is opened elsewhere).
class AttributeFile {
public:
    AttributeFile() = default;
    ~AttributeFile() { Close(); }
    AttributeFile(AttributeFile&& other) noexcept { *this = std::move(other); }
    AttributeFile& operator=(AttributeFile&& other) noexcept;
    AttributeFile(const AttributeFile&) = delete;
    AttributeFile& operator=(const AttributeFile&) = delete;

    int fd = -1;  // -1: closed; device and inode tell the file to open again
    std::int64_t device = 0;
    std::int64_t inode = 0;
    void Close();
};

// What a transaction will do once committed: decided (and the hashes recorded) inside it.
struct AttributeAction {
    std::string path;      // as kept in the store
    std::string diskPath;  // on this machine
    bool remove = false;   // else write `text`
    std::string text;
    bool cut = false;
    bool hadRecord = false;  // the hash the record held before, for setting it back
    std::string oldHash;
    AttributeFile file;  // the file decided on
};
struct AttributePlan {
    std::vector<AttributeAction> actions;
    AttributeReport report;
};

// Whether the store can keep the hashes (a store without the table, or a team role without rights
// on it, cannot: nothing is written then, since a text whose hash is not kept would later look
// like the user's own).
bool StoreKeepsAttributeHashes(Store& store);

// Inside the open transaction: decides the attribute of every path in `paths` (kept forms) from the
// notes as the transaction leaves them, and records the hashes of the texts to write. False only
// when the database ended the transaction meanwhile (`error` set); other problems are logged.
bool PlanCommentAttributes(Store& store, const std::vector<std::string>& paths, AttributePlan& plan, std::string& error);
// After the commit: writes and removes what the plan says on the files decided on. A write the file
// system refuses is reported in plan.report.refused and its record set back; a text too long for it
// is cut shorter. Store::BeforeAttributeWrites runs first.
void ApplyCommentAttributes(Store& store, AttributePlan& plan);

// Inside the open transaction: the record of `from` now belongs to `to` (the same file under
// another kept name). False only when the database ended the transaction.
bool MoveAttributeRecord(Store& store, const std::string& from, const std::string& to);

// Whether `value`, the attribute on `path` now, is Velumark's: the text it wrote there last, or one
// it recorded elsewhere while the path holds the file kept for it.
bool IsOwnAttribute(Store& store, const std::string& path, const std::string& value);
