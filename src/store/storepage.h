// A part of the window that works on the store the window opened: it is handed the store, and
// never reaches for one of its own.
#pragma once

class Store;

class StorePage {
public:
    virtual ~StorePage() = default;
    // The window's store; null once the window let it go.
    virtual void SetStore(Store* store) { store_ = store; }
    Store* store() const { return store_; }

private:
    Store* store_ = nullptr;
};
