#include "store.h"

#include "location.h"

StoreStatement::StoreStatement(Store& store, std::string_view sql) : s_(store.Prepare(sql)), store_(&store) {}

std::string StoreStatement::errorText() const { return s_ ? s_->errorText() : store_->lastError(); }

std::string Store::shownLocation() const { return MaskedLocation(location_); }
