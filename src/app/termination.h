// Ending the window when the process is asked to end (SIGTERM: a logout, `kill`). Nobody is there
// to answer a question then, so the window ends as 退出 does but asks nothing.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationWatch : public QObject {
    Q_OBJECT
public:
    // Catches SIGTERM from now on: the handler only writes a byte to a pipe (all a signal handler
    // may safely do), so a signal that comes before the event loop runs waits there. Call it
    // first thing at start; calling it again changes nothing.
    static void CatchSignal();

    // Emits `requested` from the event loop for each SIGTERM caught (also one caught before).
    explicit TerminationWatch(QObject* parent = nullptr);
    ~TerminationWatch() override;

signals:
    void requested();

private:
    void OnReadable();

    QSocketNotifier* notifier_ = nullptr;
};
