/*
 * Carries SIGTERM into Qt's event loop through one process-wide pipe: OnSignal writes to the end
 * opposite the one OnReadable drains. The constructor calls CatchSignal itself, so an earlier call
 * matters only for signals that arrive before the object exists. On Windows the bodies are empty
 * and requested is never emitted.
 */
#include "termination.h"

#include <QSocketNotifier>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

#ifndef _WIN32
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
#endif

}  // namespace

void TerminationWatch::CatchSignal() {
#ifndef _WIN32
    if (g_pipe[0] >= 0) return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
#endif
}

TerminationWatch::TerminationWatch(QObject* parent) : QObject(parent) {
#ifndef _WIN32
    CatchSignal();
    if (g_pipe[0] < 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationWatch::OnReadable);
#endif
}

TerminationWatch::~TerminationWatch() = default;

void TerminationWatch::OnReadable() {
#ifndef _WIN32
    char bytes[64];
    // Drains the pipe, so signals that piled up give one requested.
    bool caught = false;
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) caught = true;
    if (caught) emit requested();
#endif
}
