// The real window process asked to end by SIGTERM, as at a logout or by `kill`.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "storefixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether process `pid` has its own handler for SIGTERM.
bool CatchesTerm(pid_t pid) {
    std::istringstream status(ProcFile(pid, "status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// The CPU time `pid` has used so far, in clock ticks (user and system).
long long CpuTicks(pid_t pid) {
    const std::string stat = ProcFile(pid, "stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stoll(field);
    return ticks;
}

class Termination : public StoreFixture {
  protected:
    // Waits (at most `limit`) until the window has its handler in place and sits still in its
    // event loop. A window without the handler is signalled after the wait all the same.
    void waitUntilSettled(pid_t pid, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!CatchesTerm(pid) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        long long last = -1;
        int still = 0;
        while (still < 5 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const long long now = CpuTicks(pid);
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }
};

// Paths under "/" alone: the same-name check looks for what follows the first "/".
TEST_F(Termination, sigtermEndsTheWindowWithoutWaitingForAnAnswerAndItsScratchFolderGoes) {
    // A same-named record: the window asks at its start whether to take over those notes, and
    // nobody answers.
    addNoteSet("/mnt/old/velumark-term/docs/plan.txt", {{"作者", "ann"}});
    std::vector<std::string> args{VELUMARK_WINDOW, "/velumark-term/docs/plan.txt"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, VELUMARK_WINDOW, nullptr, nullptr, argv.data(), environ), 0);
    // What a shown picture leaves in the window's own scratch folder.
    const fs::path scratch = folder->path() / "Attachments" / std::to_string(pid);
    fs::create_directories(scratch);
    std::ofstream(scratch / "封面.png") << "picture";

    waitUntilSettled(pid, std::chrono::seconds(30));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_FALSE(fs::exists(folder->file("velumark.db-journal")));
    // The question ended unanswered: nothing was taken over.
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{"/mnt/old/velumark-term/docs/plan.txt"});
}

}  // namespace
