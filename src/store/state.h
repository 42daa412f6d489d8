// The process-wide current path and its note id.
#pragma once

#include <string>

// The path being annotated (UTF-8), from the command line; replaced only by the search page.
extern std::string g_currentPath;
// The note id of the current path's note set; 0 when the path has none.
extern long long g_currentNoteId;
