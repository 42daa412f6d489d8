// Other processes' changes of the window's store as they happen, without waiting for the window to
// be activated: an engine that pushes them (a listener thread of its own) or one read on a timer.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "store.h"

class StoreChangeFeed : public QObject {
    Q_OBJECT
public:
    // How often a polled store is looked at.
    static constexpr int kPollMs = 1000;

    explicit StoreChangeFeed(QObject* parent = nullptr);
    ~StoreChangeFeed() override;

    // Follows `store` from now on (another store's feed stops first).
    void Start(Store& store);
    // Stops following; a listener's thread has ended when this returns. Nothing more is signalled.
    void Stop();
    // Whether changes are heard now: the listener is connected, or the timer runs.
    bool live() const { return live_; }

signals:
    // Another connection's commit changed note set `noteId`. This store's own commits never do.
    void noteSetChanged(qint64 noteId);
    // Changes may have gone unheard (the listener was not connected, the store was replaced).
    void changesMissed();

    // From the listener's thread, queued to this object's; `run` tells one Start from the next.
    void heard(int run, int kind, qint64 noteId, qint64 sender);

private:
    void OnHeard(int run, int kind, qint64 noteId, qint64 sender);
    void Poll();

    Store* store_ = nullptr;
    std::unique_ptr<StoreChangeListener> listener_;
    QTimer timer_;
    long long mark_ = -1;
    int run_ = 0;
    bool live_ = false;
};
