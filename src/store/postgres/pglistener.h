// Other windows' changes of a team's store as they are committed: every store operation notifies
// a channel with the note id it changed (PgStore::AnnounceChanges), and a listener on a connection
// of its own hears them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "store.h"

// The channel of those notifications; the payload is a note id in decimal.
inline constexpr const char* kPgChangeChannel = "velumark_changes";

// Connects to `location` on a thread of its own, listens on the channel and calls `report` (on
// that thread) for each notification, and when it starts and stops listening. A lost connection is
// made again `retryMs` later, for as long as the listener lives; nothing of it is shown to the
// user. Destroying the listener stops the thread at once, also in the middle of connecting.
std::unique_ptr<StoreChangeListener> StartPgChangeListener(const std::string& location,
                                                           std::function<void(const StoreChangeEvent&)> report,
                                                           int retryMs = 3000);
