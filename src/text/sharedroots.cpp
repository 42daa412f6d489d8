/*
 * Translates paths between one machine's folders and the shared form kept in the store, and
 * reports whether a share is present. Add checks a name and normalises its folder into roots_, the
 * table the other methods of SharedRoots consult. ToStored goes through RootOf to find the folder
 * a path lies under, while ToLocal splits the shared form and looks the name up with Find.
 * CheckOutsidePath and CanonicalNotePath work on text alone and need no mapping. ReadRootState is
 * the one function here that touches the disk, looking first for the marker and then at the
 * folder's entries.
 */
#include "sharedroots.h"

#include "messages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

bool IsSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

// Only ASCII letters are folded, one byte to one byte, so an index into the folder stays valid in
// the path. Bytes of multi-byte UTF-8 characters pass through and must match exactly.
char Folded(char c, PathStyle style) {
    if (style == PathStyle::Windows && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Whether `path` begins with `folder`, as the style compares names: on Windows ASCII letters match
// in either case and "/" matches "\".
bool StartsWithFolder(std::string_view path, std::string_view folder, PathStyle style) {
    // Guards the indexing below: from here on path[i] exists for each i of the folder.
    if (path.size() < folder.size()) return false;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const char a = path[i], b = folder[i];
        if (IsSeparator(a, style) && IsSeparator(b, style)) continue;
        if (Folded(a, style) != Folded(b, style)) return false;
    }
    return true;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The folder as it is compared and joined: "\" for "/" on Windows, no separator at its end.
// Empty when it is not an absolute path of the style.
std::string NormalFolder(std::string folder, PathStyle style) {
    if (style == PathStyle::Windows) {
        std::replace(folder.begin(), folder.end(), '/', '\\');
        // "P:" and "P:\" qualify, "P:notes" does not, because it is relative to the drive's
        // current folder.
        const bool drive = folder.size() >= 2 && IsDriveLetter(folder[0]) && folder[1] == ':' &&
                           (folder.size() == 2 || folder[2] == '\\');
        bool unc = false;
        if (folder.size() > 2 && folder[0] == '\\' && folder[1] == '\\') {
            // \\server\share at least.
            const std::size_t server = folder.find('\\', 2);
            // For "\\nas\projects" the search from index 2 finds the separator at 5, and "p"
            // follows it. "\\nas" and "\\nas\" fail, having no share name.
            unc = server != std::string::npos && server > 2 && server + 1 < folder.size() && folder[server + 1] != '\\';
        }
        if (!drive && !unc) return {};
        while (folder.size() > 2 && folder.back() == '\\') folder.pop_back();
        // The loop above stops at two characters, so "P:\" is kept as "P:". ToLocal has to put
        // that separator back.
        return folder;
    }
    // On POSIX a backslash is an ordinary name character, so nothing is replaced here.
    if (folder.empty() || folder[0] != '/') return {};
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // "/" itself: every absolute path is under it; kept as "/" so that it is not mistaken for "none".
    return folder.empty() ? std::string("/") : folder;
}

}  // namespace

bool SplitSharedPath(std::string_view stored, std::string* name, std::string* rest) {
    if (stored.substr(0, kSharedPathPrefix.size()) != kSharedPathPrefix) return false;
    stored.remove_prefix(kSharedPathPrefix.size());
    const std::size_t slash = stored.find('/');
    const std::string_view rootName = stored.substr(0, slash);
    if (rootName.empty()) return false;
    if (name) *name = std::string(rootName);
    if (rest) *rest = slash == std::string_view::npos ? std::string() : std::string(stored.substr(slash + 1));
    return true;
}

namespace {

// `rest`'s names joined by `separator`: empty names and "." left out.
std::string JoinedParts(std::string_view rest, PathStyle style, char separator) {
    std::string out;
    // Running while start equals the size gives a trailing separator one last empty part, which is
    // dropped. For "a//./b/" the parts are "a", "", ".", "b" and "", joined as "a/b".
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end], style)) ++end;
        const std::string_view part = rest.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += separator;
            out += part;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

OutsidePathFault CheckOutsidePath(std::string_view path, PathStyle style) {
    if (path.empty()) return OutsidePathFault::Empty;
    if (path.find('\0') != std::string_view::npos) return OutsidePathFault::Nul;
    // Must come before the style tests, since the shared form begins with neither a separator nor
    // a drive and would be called relative. The NUL test stands ahead of it, so a shared path
    // holding one is refused too.
    if (IsSharedPath(path)) return OutsidePathFault::None;
    if (style == PathStyle::Posix) return path.front() == '/' ? OutsidePathFault::None : OutsidePathFault::Relative;
    // The separator is required: "C:a.txt" and "C:" depend on the drive's current folder and count
    // as relative.
    const bool drive = path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2], style);
    const bool unc = path.size() >= 3 && IsSeparator(path[0], style) && IsSeparator(path[1], style) &&
                     !IsSeparator(path[2], style);
    return drive || unc ? OutsidePathFault::None : OutsidePathFault::Relative;
}

std::string CanonicalNotePath(std::string_view path, PathStyle style) {
    std::string name, rest;
    if (SplitSharedPath(path, &name, &rest)) {
        // Split with the POSIX style even on Windows, so a backslash in the rest stays part of a
        // name and machines of both kinds get the same spelling.
        const std::string parts = JoinedParts(rest, PathStyle::Posix, '/');
        return std::string(kSharedPathPrefix) + name + (parts.empty() ? "" : "/" + parts);
    }
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    std::string root;
    // The drive is taken off before joining, and a separator is added only if one was there.
    // "C:/a/./b/" becomes "C:\a\b", but "C:a" stays "C:a", which is a different place.
    if (style == PathStyle::Windows && path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
        root = std::string(path.substr(0, 2));
        path.remove_prefix(2);
        if (!path.empty() && IsSeparator(path.front(), style)) root += separator;
    } else if (style == PathStyle::Windows && path.size() >= 2 && IsSeparator(path[0], style) &&
               IsSeparator(path[1], style)) {
        root = "\\\\";  // a UNC path's two separators are its own
        path.remove_prefix(2);
    } else if (!path.empty() && IsSeparator(path.front(), style)) {
        root = std::string(1, separator);
    }
    return root + JoinedParts(path, style, separator);
}

bool IsValidRootName(std::string_view name) {
    if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, fall
    // below 0x20 and rule out names that are not ASCII. A "/" must be refused because
    // SplitSharedPath ends the name at the first one.
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

bool SharedRoots::Add(const std::string& name, const std::string& folder, std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (!IsValidRootName(name)) return fail(Message(QT_TRANSLATE_NOOP("store", "共享根的名称“%1”不能用：名称不能为空，也不能含有“/”或“\\”"), {name}));
    if (Find(name)) return fail(Message(QT_TRANSLATE_NOOP("store", "共享根“%1”映射了两次"), {name}));
    // Normalising before storing lets RootOf compare folders directly and lets ToLocal rely on a
    // folder that is never empty.
    std::string normal = NormalFolder(folder, style_);
    if (normal.empty()) return fail(Message(QT_TRANSLATE_NOOP("store", "共享根“%1”的文件夹“%2”不是绝对路径"), {name, folder}));
    roots_.push_back({name, std::move(normal)});
    return true;
}

// The comparison is exact, in letter case too, on either style. The pointer leads into roots_, so
// a later Add may invalidate it.
const SharedRoot* SharedRoots::Find(std::string_view name) const {
    for (const SharedRoot& root : roots_)
        if (root.name == name) return &root;
    return nullptr;
}

const SharedRoot* SharedRoots::RootOf(std::string_view local, std::string* rest) const {
    if (IsSharedPath(local)) return nullptr;
    const SharedRoot* best = nullptr;
    std::size_t bestLength = 0;
    for (const SharedRoot& root : roots_) {
        // "/" is kept as itself; every other folder is compared without its end separator.
        const std::string_view folder = root.folder == "/" ? std::string_view() : std::string_view(root.folder);
        if (!StartsWithFolder(local, folder, style_)) continue;
        // Keeps a match to whole names: with "/mnt/pro" mapped, "/mnt/projects/a" begins with the
        // folder but goes on with "j", so it is not under it.
        if (local.size() > folder.size() && !IsSeparator(local[folder.size()], style_)) continue;
        // An empty path would otherwise match a root mapped to "/", whose folder is compared as an
        // empty string.
        if (local.size() == folder.size() && folder.empty()) continue;
        // A longer folder replaces a shorter one whatever the order of mapping: "/mnt/a/x" goes to
        // "/mnt/a" rather than "/mnt". On equal lengths the root mapped first stays.
        if (best && folder.size() <= bestLength) continue;
        best = &root;
        bestLength = folder.size();
    }
    if (best && rest) {
        // Cutting by length works because matching compares byte for byte. For "P:\a\b" under "P:"
        // this leaves "\a\b", then "a\b", and finally "a/b".
        std::string_view under = local.substr(best->folder == "/" ? 0 : best->folder.size());
        while (!under.empty() && IsSeparator(under.front(), style_)) under.remove_prefix(1);
        *rest = std::string(under);
        if (style_ == PathStyle::Windows) std::replace(rest->begin(), rest->end(), '\\', '/');
    }
    return best;
}

std::string SharedRoots::ToStored(const std::string& path) const {
    std::string rest;
    const SharedRoot* root = RootOf(path, &rest);
    if (!root) return path;
    std::string stored(kSharedPathPrefix);
    stored += root->name;
    // A trailing separator names the root itself, as the root folder with none does.
    if (!rest.empty()) stored += "/" + rest;
    return stored;
}

std::string SharedRoots::ToLocal(const std::string& stored) const {
    std::string name, rest;
    if (!SplitSharedPath(stored, &name, &rest)) return stored;
    const SharedRoot* root = Find(name);
    // Empty signals an unmapped root. Shown relies on this to fall back to the stored form, which
    // works because a mapped root never yields an empty path.
    if (!root) return {};
    const char separator = style_ == PathStyle::Windows ? '\\' : '/';
    std::string local = root->folder;
    if (style_ == PathStyle::Windows) std::replace(rest.begin(), rest.end(), '/', '\\');
    if (rest.empty()) {
        // "P:" alone names the drive's current folder, not its root.
        if (local.size() == 2 && local[1] == ':') local += separator;
        return local;
    }
    // The folder "/" already ends in its separator, so "a" under it becomes "/a" and not "//a".
    if (local.back() != separator) local += separator;
    return local + rest;
}

std::string SharedRoots::Shown(const std::string& stored) const {
    std::string local = ToLocal(stored);
    return local.empty() ? stored : local;
}

std::string SharedRoots::SearchText(const std::string& typed) const {
    if (roots_.empty()) return typed;
    // Blanks around the text are not searched for, so they do not keep it from being a path.
    const char* blanks = " \t\n\v\f\r";
    const std::size_t first = typed.find_first_not_of(blanks);
    if (first == std::string::npos) return typed;
    const std::string path = typed.substr(first, typed.find_last_not_of(blanks) - first + 1);
    // NormalFolder serves only as the test for an absolute path; its result is not used. Text that
    // is not under a root is returned with its blanks, exactly as typed.
    return NormalFolder(path, style_).empty() || !RootOf(path) ? typed : ToStored(path);
}

RootState ReadRootState(const SharedRoot& root, std::string* markerName) {
    namespace fs = std::filesystem;
    if (markerName) markerName->clear();
    // Taken from the folder's own spelling, as no style is passed in: a drive folder gives a
    // backslash, otherwise the first character is itself the separator. The folder must not be
    // empty.
    const char separator = root.folder.size() > 1 && root.folder[1] == ':' ? '\\' : root.folder[0];
    std::string folder = root.folder;
    if (folder.back() != separator) folder += separator;
    std::ifstream marker(PathFromUtf8(folder + kRootMarkerName), std::ios::binary);
    if (marker) {
        std::string text(4096, '\0');
        marker.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A marker shorter than the buffer makes the read fail at end of file, yet gcount still
        // tells how many bytes arrived. Without this cut the padding NULs would spoil the
        // comparison.
        text.resize(static_cast<std::size_t>(marker.gcount()));
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a Windows editor's mark
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        const std::size_t last = text.find_last_not_of(" \t\r\n");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        if (markerName) *markerName = text;
        // Trimming cannot hide a valid name, as Add refuses blanks at the ends and control
        // characters. A marker that is empty after trimming matches no such name and reports
        // OtherShare.
        return text == root.name ? RootState::Mounted : RootState::OtherShare;
    }
    std::error_code ec;
    fs::directory_iterator entries(PathFromUtf8(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // A folder that exists but cannot be listed is not an empty mount point.
        return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ? RootState::NotMounted
                                                                                             : RootState::Mounted;
    }
    return entries == fs::directory_iterator() ? RootState::NotMounted : RootState::Mounted;
}
