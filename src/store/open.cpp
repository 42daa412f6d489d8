/*
 * Chooses the engine for a location and returns its opened store; a build without PostgreSQL
 * answers such a location with null and a message showing it masked.
 */
#include "location.h"
#include "messages.h"
#include "sqlitestore.h"
#include "store.h"

#ifdef VELUMARK_POSTGRES
#include "pgstore.h"
#endif

std::unique_ptr<Store> OpenStoreAt(const std::string& location, std::string& error) {
    if (IsPostgresLocation(location)) {
#ifdef VELUMARK_POSTGRES
        return OpenPgStore(location, error);
#else
        error = Message(QT_TRANSLATE_NOOP("store", "这个版本的 Velumark 不支持团队库（PostgreSQL）：“%1”。"), {MaskedLocation(location)});
        return nullptr;
#endif
    }
    return SqliteStore::Open(location, error);
}
