#include "changefeed.h"

StoreChangeFeed::StoreChangeFeed(QObject* parent) : QObject(parent) {
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &StoreChangeFeed::Poll);
    // Queued: the listener's thread never runs window code.
    connect(this, &StoreChangeFeed::heard, this, &StoreChangeFeed::OnHeard, Qt::QueuedConnection);
}

StoreChangeFeed::~StoreChangeFeed() { Stop(); }

void StoreChangeFeed::Start(Store& store) {
    if (store_ == &store) return;
    Stop();
    store_ = &store;
    const int run = ++run_;
    listener_ = store.ListenForChanges([this, run](const StoreChangeEvent& event) {
        emit heard(run, static_cast<int>(event.kind), event.noteId, event.sender);
    });
    if (listener_) return;  // live once it says it listens
    mark_ = -1;
    PolledChanges first;
    store.PollChanges(mark_, first);
    timer_.start();
    live_ = true;
}

void StoreChangeFeed::Stop() {
    timer_.stop();
    // Joins the thread: nothing is emitted from it after this line.
    listener_.reset();
    store_ = nullptr;
    live_ = false;
}

void StoreChangeFeed::OnHeard(int run, int kind, qint64 noteId, qint64 sender) {
    // A report queued before Stop arrives after it: the store it was about may be gone.
    if (!store_ || !listener_ || run != run_) return;
    switch (static_cast<StoreChangeEvent::Kind>(kind)) {
        case StoreChangeEvent::Kind::Listening:
            live_ = true;
            emit changesMissed();
            break;
        case StoreChangeEvent::Kind::Lost:
            live_ = false;
            break;
        case StoreChangeEvent::Kind::Changed:
            if (!store_->IsOwnChange(sender)) emit noteSetChanged(noteId);
            break;
    }
}

void StoreChangeFeed::Poll() {
    if (!store_) return;
    PolledChanges changes;
    store_->PollChanges(mark_, changes);
    if (changes.missed) emit changesMissed();
    for (const long long noteId : changes.noteIds) emit noteSetChanged(noteId);
}
