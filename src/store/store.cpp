/*
 * Implements what both engines share, on top of the virtual calls of Store. A statement is
 * prepared as it is constructed, and a failure there surfaces later through its step code and
 * error text.
 */
#include "store.h"
#include "messages.h"

#include "location.h"

StoreStatement::StoreStatement(Store& store, std::string_view sql) : s_(store.Prepare(sql)), store_(&store) {}

// Without an engine statement, the store's connection is the one place left to ask.
std::string StoreStatement::errorText() const { return s_ ? s_->errorText() : store_->lastError(); }

bool StoreStatement::run(std::string& error) {
    int rc;
    // An unprepared statement returns its prepare code here.
    while ((rc = step()) == kStoreRow) {
    }
    if (rc == kStoreDone) return true;
    error = errorText();
    return false;
}

std::string Store::shownLocation() const { return MaskedLocation(location_); }

bool Store::KeepsAttributeHashes() {
    // Preparing tells whether the table is there, without running anything in a transaction.
    StoreStatement probe(*this, "SELECT hash FROM velumark_xattr LIMIT 0");
    return probe.ok();
}

std::string ReadOnlyStoreText(const Store& store) {
    return Message(QT_TRANSLATE_NOOP("store", "团队库（%1）是只读的：你的账户只能查看注释，不能修改。没有做任何更改。"), {store.shownLocation()});
}

std::string NoteNumberingFullText(long long lastId) {
    return Message(QT_TRANSLATE_NOOP("store", "注释编号已用到 %1，接近编号的上限，不能再添加新的注释；已有的注释仍可修改。"),
                   {std::to_string(lastId)});
}
