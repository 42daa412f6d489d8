/*
 * Runs velumark-cli as a child process whose three standard streams are files in a temporary
 * folder. The constructor writes the input and starts the process, wait() collects the exit code
 * and reads the output files, and the destructor removes the folder. Files instead of pipes mean
 * that large output cannot block the child while nobody reads. RunCli does all of this in one
 * call.
 */
#include "clirunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

QJsonObject CliRun::json() const {
    return QJsonDocument::fromJson(QByteArray(out.data(), static_cast<qsizetype>(out.size()))).object();
}

CliProcess::CliProcess(const std::vector<std::string>& args, const std::string& input) {
    char pattern[] = "/tmp/velumark-cli-run-XXXXXX";
    folder_ = mkdtemp(pattern);
    std::ofstream(folder_ + "/in", std::ios::binary) << input;
    std::vector<std::string> all{VELUMARK_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into `all`, which must not change until the process has been spawned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (folder_ + "/in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, VELUMARK_CLI, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

CliProcess::~CliProcess() {
    // Waits for a child nobody collected, so it is not still writing when the folder goes.
    if (pid_ > 0) wait();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

CliRun CliProcess::wait() {
    CliRun run;
    if (pid_ <= 0) return run;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as collected; a second wait() returns the default result with code -1.
    pid_ = -1;
    // A signal counts as 128 plus its number, so signal 9 gives 137.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadAll(folder_ + "/out");
    run.err = ReadAll(folder_ + "/err");
    return run;
}

CliRun RunCli(const std::vector<std::string>& args, const std::string& input) {
    CliProcess process(args, input);
    return process.wait();
}

std::string MakeTestFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::filesystem::path p = std::filesystem::path(folder) / "files" / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

std::string S(const QJsonValue& v) { return v.toString().toStdString(); }
