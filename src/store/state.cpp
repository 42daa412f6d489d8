/*
 * Defines the process-wide variables, which start with no path and no note set.
 */
#include "state.h"

std::string g_currentPath;
long long g_currentNoteId = 0;
