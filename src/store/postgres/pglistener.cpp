/*
 * Runs a background thread that holds its own database connection, issues LISTEN and turns
 * incoming notifications into callbacks. Run connects and retries, Hear waits for traffic until
 * the connection fails or a stop is requested, and Report builds the events. The destructor
 * reaches the thread through a pipe, whose read end is watched in the waits between attempts and
 * while listening.
 */
#include "pglistener.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "pgconnection.h"

namespace {

// A connection that has said nothing for this long is asked a question: a network that went away
// without a word ends the wait instead of leaving the window deaf.
constexpr int kQuietMs = 30000;

class PgChangeListener final : public StoreChangeListener {
public:
    PgChangeListener(std::string location, std::function<void(const StoreChangeEvent&)> report, int retryMs)
        : location_(std::move(location)), report_(std::move(report)), retryMs_(retryMs) {
        // Without the pipe the thread could not be told to stop, so none is started and nothing is
        // ever reported.
        if (pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        thread_ = std::thread([this] { Run(); });
    }

    ~PgChangeListener() override {
        if (stop_[1] >= 0) {
            const char byte = 0;
            while (write(stop_[1], &byte, 1) < 0 && errno == EINTR) {
            }
        }
        // The join comes before the closes because the thread still polls the pipe. The callback
        // must not destroy the listener, or the thread would join itself.
        if (thread_.joinable()) thread_.join();
        for (const int fd : stop_)
            if (fd >= 0) close(fd);
    }

private:
    // Waits up to `ms` (-1: for ever) for the stop request; true when it came.
    bool Stopped(int ms) const {
        pollfd fd{stop_[0], POLLIN, 0};
        int ready;
        while ((ready = poll(&fd, 1, ms)) < 0 && errno == EINTR) {
        }
        // The stop byte is never read, so once written it makes every later poll return at once
        // and a request between two waits is not lost.
        return ready > 0;
    }

    void Report(StoreChangeEvent::Kind kind, long long noteId = 0, long long sender = 0) const {
        StoreChangeEvent event;
        event.kind = kind;
        event.noteId = noteId;
        event.sender = sender;
        report_(event);
    }

    void Run() {
        while (!Stopped(0)) {
            PgConnection connection;
            if (connection.open(location_, stop_[0]) &&
                connection.exec(std::string("LISTEN ") + kPgChangeChannel).ok()) {
                Report(StoreChangeEvent::Kind::Listening);
                Hear(connection.handle());
                // A requested stop ends without a Lost event; Lost only follows a Listening whose
                // connection then failed.
                if (Stopped(0)) return;
                Report(StoreChangeEvent::Kind::Lost);
            }
            if (Stopped(retryMs_)) return;
        }
    }

    // Hands on every notification until the connection is lost or the listener stops.
    void Hear(PGconn* conn) const {
        using Clock = std::chrono::steady_clock;
        auto heard = Clock::now();
        bool asking = false;
        for (;;) {
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heard).count();
            pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // With data last heard 12000 ms ago this waits 18000 ms. The clamp to 0 matters
            // because poll takes a negative timeout as no limit.
            const int ready = poll(fds, 2, static_cast<int>(std::max<long long>(0, kQuietMs - quiet)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (ready == 0) {
                // Quiet for too long: the question of the last time went unanswered, or it is asked now.
                if (asking || !PQsendQuery(conn, "SELECT 1")) return;
                asking = true;
                // Restarting the clock gives the answer a full kQuietMs of its own, so a dead link
                // is given up after about 60 seconds.
                heard = Clock::now();
                continue;
            }
            if (!PQconsumeInput(conn) || PQstatus(conn) == CONNECTION_BAD) return;
            heard = Clock::now();
            // PQgetResult would block while libpq is busy, so an incomplete answer waits for the
            // next input; only the null result ends the question.
            while (asking && !PQisBusy(conn)) {
                PGresult* result = PQgetResult(conn);
                if (!result) {
                    asking = false;
                    break;
                }
                PQclear(result);
            }
            while (PGnotify* note = PQnotifies(conn)) {
                // A missing or non-numeric payload parses to 0 and is dropped below. Both fields
                // are copied before the notification is freed.
                const long long noteId = std::strtoll(note->extra ? note->extra : "", nullptr, 10);
                const long long sender = note->be_pid;
                PQfreemem(note);
                if (noteId > 0) Report(StoreChangeEvent::Kind::Changed, noteId, sender);
            }
        }
    }

    const std::string location_;
    const std::function<void(const StoreChangeEvent&)> report_;
    const int retryMs_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<StoreChangeListener> StartPgChangeListener(const std::string& location,
                                                           std::function<void(const StoreChangeEvent&)> report,
                                                           int retryMs) {
    return std::make_unique<PgChangeListener>(location, std::move(report), retryMs);
}
