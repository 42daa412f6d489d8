// Shared roots: one file server mounted at different places on each machine of a team.
//
// A team names each share it keeps notes on ("projects"); every machine maps that name to the
// folder where the share is mounted there (/mnt/projects, /home/li/nas, P:\, \\nas\projects).
// A path under a mapped folder is kept in the store as "velumark://projects/<rest>", a form that no
// system opens as a path, and each machine turns it back into its own local path. No Qt and no
// store here: the same rules run on every platform, each path style testable on any.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "paths.h"

// What begins every path in the shared form.
inline constexpr std::string_view kSharedPathPrefix = "velumark://";
// The marker file at a root's folder: it holds the root's name, and tells a mounted share from an
// empty mount point.
inline constexpr const char* kRootMarkerName = ".velumark-root";

// Whether `stored` is in the shared form; `name` and `rest` get its root's name and the path under
// it ("" for the root itself).
bool SplitSharedPath(std::string_view stored, std::string* name = nullptr, std::string* rest = nullptr);
inline bool IsSharedPath(std::string_view stored) { return SplitSharedPath(stored); }

// Why a path coming from outside the program (an import file) cannot be recorded as it is: no
// command could name it afterwards. A line feed is a legal name on POSIX and is no fault.
enum class OutsidePathFault {
    None,
    Empty,
    Nul,       // a NUL byte: no system passes one inside a name
    Relative,  // neither absolute in `style` (POSIX "/...", Windows "C:\..." or "\\server\...") nor shared
};
OutsidePathFault CheckOutsidePath(std::string_view path, PathStyle style = kNativePathStyle);

// The spelling paths are matched in when one comes from outside: a run of separators is one, a
// "." part goes, and no separator is left at the end (a root keeps its own). A shared form's rest
// is treated the same way, "/" its only separator. ".." stays: only a look at the disk could say
// where it leads. Windows joins the parts with "\".
std::string CanonicalNotePath(std::string_view path, PathStyle style = kNativePathStyle);

// Whether `name` can name a root: not empty, no "/" or "\", no control character, no blank at
// either end.
bool IsValidRootName(std::string_view name);

struct SharedRoot {
    std::string name;    // the name the team agreed on
    std::string folder;  // this machine's folder for it, without a separator at its end
};

class SharedRoots {
public:
    explicit SharedRoots(PathStyle style = kNativePathStyle) : style_(style) {}

    // Maps `name` to `folder`. False (with `why`, in the user's words) when the name is not fit,
    // is mapped already, or the folder is not an absolute path; nothing is mapped then.
    // POSIX: the folder begins with "/". Windows: a drive ("P:", "P:\") or a UNC path
    // ("\\nas\projects"), "/" read as "\".
    bool Add(const std::string& name, const std::string& folder, std::string* why = nullptr);

    const std::vector<SharedRoot>& roots() const { return roots_; }
    bool empty() const { return roots_.empty(); }
    PathStyle style() const { return style_; }
    // The root mapped under `name`; null when this machine does not map it.
    const SharedRoot* Find(std::string_view name) const;

    // The root whose folder holds `local` (whole path components; the longest folder wins), and
    // the path under it in `rest` with "/" between its names. Windows compares case-insensitively
    // as its file systems do, "/" and "\" alike. Null when under none.
    const SharedRoot* RootOf(std::string_view local, std::string* rest = nullptr) const;
    // The form a path is kept in: the shared form under a mapped root, else `path` unchanged (a
    // shared form given as it is stays too). The rest keeps its bytes; on Windows its "\" are
    // written "/", so that every machine of the team writes the same form.
    std::string ToStored(const std::string& path) const;
    // The local path of a kept path: a path that is not in the shared form comes back unchanged;
    // one under a root this machine does not map gives "".
    std::string ToLocal(const std::string& stored) const;
    // What to show for a kept path: its local path, or the shared form itself when the root is not
    // mapped here.
    std::string Shown(const std::string& stored) const;
    // A path criterion of a search as the user typed it: when it is an absolute path under a
    // mapped root, the shared form it stands for; otherwise unchanged.
    std::string SearchText(const std::string& typed) const;

private:
    PathStyle style_;
    std::vector<SharedRoot> roots_;
};

// Whether the share of `root` is there on this machine now.
enum class RootState {
    Mounted,     // the marker names this root, or (no marker) the folder holds anything at all
    NotMounted,  // the folder is missing or empty: an empty mount point
    OtherShare,  // the marker names another root: a different share is mounted there
};
// Looks at the root's folder on disk. `markerName` gets what the marker holds (trimmed), "" when
// there is none.
RootState ReadRootState(const SharedRoot& root, std::string* markerName = nullptr);
