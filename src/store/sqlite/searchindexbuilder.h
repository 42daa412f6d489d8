// The background builder of a store file's text index (searchindex.h), apart from the SQLite API
// so that the window can hold one.
#pragma once

#include <atomic>
#include <string>
#include <thread>

// Builds or repairs the index of a store in a background thread on a connection of its own: a
// missing, incomplete, damaged or renumbered index is (re)built in short transactions, and a
// complete one gets the quick look first. Searches read without it until it is complete.
class SearchIndexBuilder {
public:
    ~SearchIndexBuilder();
    // Starts when not running already.
    void Start(const std::string& file);
    void Stop();
    bool running() const { return running_; }
    // Waits until the build has ended (tests).
    void Wait();

private:
    void Work(std::string file);
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};
