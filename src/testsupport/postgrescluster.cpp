/*
 * Builds a throwaway PostgreSQL cluster by running the server's own command-line programs as child
 * processes. start() finds them, makes a folder under /tmp, runs initdb, appends settings, starts
 * the server with pg_ctl and then creates the role and database over a client connection. The data
 * directory, socket, logs and connection strings all derive from folder_, and an empty folder_
 * means there is nothing to stop or remove. A start() that fails after making the folder leaves it
 * in place, logs included, until stop(), the destructor or the next start() removes it.
 */
#include "postgrescluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "pgconnection.h"

namespace fs = std::filesystem;

namespace {

// Names two things: the system user that runs the server when this process is root, and the
// database superuser that initdb creates through -U.
constexpr const char* kSuperuser = "postgres";
// Where Debian's server packages put their programs, one folder per major version.
constexpr const char* kServerPrograms = "/usr/lib/postgresql";

// The newest /usr/lib/postgresql/<version>/bin holding initdb and pg_ctl, or "".
std::string FindServerPrograms() {
    std::error_code error;
    std::string best;
    long bestVersion = -1;
    // With the error code, a missing folder gives an empty iteration instead of an exception, so
    // the result is then "".
    for (const fs::directory_entry& entry : fs::directory_iterator(kServerPrograms, error)) {
        const fs::path bin = entry.path() / "bin";
        if (!fs::exists(bin / "initdb", error) || !fs::exists(bin / "pg_ctl", error)) continue;
        // Compared as numbers, so 15 beats 9, where comparing the names as text would pick 9. A
        // name without leading digits counts as 0.
        const long version = std::strtol(entry.path().filename().c_str(), nullptr, 10);
        if (version > bestVersion) {
            bestVersion = version;
            best = bin.string();
        }
    }
    return best;
}

// Runs `argv` without a shell in `folder`, as the system user postgres when this process is
// root, its output appended to `log`; the exit status, or -1 when it did not run.
int Run(std::vector<std::string> argv, const std::string& folder, const std::string& log) {
    // The "--" ends runuser's own options, so that options such as -D reach the program being run.
    if (geteuid() == 0) argv.insert(argv.begin(), {"runuser", "-u", kSuperuser, "--"});
    std::vector<char*> args;
    // These pointers lead into the strings of `argv`, which must not change from here until
    // execvp. The list is built before fork so that the child has no memory to allocate.
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // dup2 clears the close-on-exec flag on the copies, so descriptors 0, 1 and 2 survive
        // execvp while the originals close. _exit skips the exit handlers and the buffered output
        // the child inherited from the test process.
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; only another error gives up on the child.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as "", so a failure report can include server.log even when
// the server never got as far as writing one.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

PostgresServer::~PostgresServer() { stop(); }

bool PostgresServer::start() {
    // Ends an earlier cluster first: folder_ is overwritten below, and with it the only record of
    // what to stop and delete.
    stop();
    error_.clear();
    binFolder_ = FindServerPrograms();
    if (binFolder_.empty()) {
        error_ = std::string("no PostgreSQL server programs (initdb, pg_ctl) under ") + kServerPrograms +
                 "/<version>/bin: install the Debian package postgresql (tools/deps.sh does)";
        return false;
    }
    // Must pick the same user as Run() does, because the folder is handed to this user and initdb
    // then writes in it.
    const passwd* owner = geteuid() == 0 ? getpwnam(kSuperuser) : getpwuid(geteuid());
    if (!owner) {
        error_ = std::string("the test runs as root but there is no system user ") + kSuperuser +
                 " to run the server as (the Debian package postgresql makes it)";
        return false;
    }
    // Short and under /tmp: a Unix socket's path has room for about 100 bytes.
    char folder[] = "/tmp/velumark-pg-XXXXXX";
    // mkdtemp fills in the X's in place and makes the folder with mode 0700, which is why the mode
    // is widened below.
    if (!mkdtemp(folder)) {
        error_ = "cannot make a folder under /tmp for the server";
        return false;
    }
    // From here on stop() knows what to clean up, so each later failure can simply return.
    folder_ = folder;
    // Owned by the server's user, and traversable for the test process that connects.
    if (chown(folder, owner->pw_uid, owner->pw_gid) != 0 || chmod(folder, 0755) != 0) {
        error_ = "cannot hand " + folder_ + " to the user " + owner->pw_name;
        return false;
    }
    const std::string data = folder_ + "/data";
    const std::string log = folder_ + "/setup.log";
    const auto failed = [&](const std::string& what) {
        error_ = what + " failed; its output (" + log + "):\n" + FileText(log) + FileText(folder_ + "/server.log");
        return false;
    };
    // Trust authentication lets the connection strings below go without a password.
    if (Run({binFolder_ + "/initdb", "-D", data, "-U", kSuperuser, "--auth=trust", "--encoding=UTF8", "--locale=C",
             "--no-sync"},
            folder_, log) != 0)
        return failed("initdb");
    {
        // Appended because PostgreSQL takes the last value given for a setting, so these win over
        // what initdb wrote. The enclosing block closes the file before pg_ctl reads it.
        std::ofstream conf(data + "/postgresql.conf", std::ios::app);
        conf << "\nlisten_addresses = ''\n"
             << "unix_socket_directories = '" << folder_ << "'\n"
             << "port = " << kPort
             << "\n"
             // A throwaway cluster: nothing needs to survive a crash.
             << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
        if (!conf) return failed("writing postgresql.conf");
    }
    // With -w, pg_ctl returns only once the server is ready or 60 seconds have passed, so the
    // statements below can connect straight away.
    if (Run({binFolder_ + "/pg_ctl", "-D", data, "-l", folder_ + "/server.log", "-w", "-t", "60", "start"}, folder_,
            log) != 0)
        return failed("pg_ctl start");
    std::string sqlError;
    // The role comes first because the database names it as owner. superuserExec needs only
    // folder_, so it works before running_ is set.
    if (!superuserExec(std::string("CREATE ROLE ") + kRole + " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE", sqlError) ||
        !superuserExec(
            std::string("CREATE DATABASE ") + kDatabase + " OWNER " + kRole + " ENCODING 'UTF8' TEMPLATE template0",
            sqlError)) {
        error_ = "making the team's role and database failed: " + sqlError;
        return false;
    }
    running_ = true;
    return true;
}

void PostgresServer::stop() {
    if (folder_.empty()) return;
    const std::string data = folder_ + "/data";
    std::error_code error;
    // Looks for the server's pid file rather than at running_, so a server whose start() failed
    // after pg_ctl is stopped too. This has to come before the folder goes, since pg_ctl finds the
    // server through the data directory.
    if (fs::exists(data + "/postmaster.pid", error))
        Run({binFolder_ + "/pg_ctl", "-D", data, "-m", "immediate", "-w", "stop"}, folder_, folder_ + "/setup.log");
    fs::remove_all(folder_, error);
    folder_.clear();
    running_ = false;
}

// A host that begins with "/" is taken as the socket's folder, for example
// "host=/tmp/velumark-pg-Ab12Cd port=5432 dbname=notes user=team". The port only forms part of the
// socket's file name, so clusters in different folders can share it.
std::string PostgresServer::location(const std::string& database) const {
    return "host=" + folder_ + " port=" + std::to_string(kPort) + " dbname=" + database + " user=" + kRole;
}

std::string PostgresServer::location() const { return location(kDatabase); }

// Opens a connection for this one statement and drops it on return, so no session state carries
// over between calls.
bool PostgresServer::superuserExec(const std::string& sql, std::string& error) const {
    PgConnection connection;
    if (!connection.open("host=" + folder_ + " port=" + std::to_string(kPort) +
                         " dbname=postgres user=" + kSuperuser)) {
        error = connection.error();
        return false;
    }
    const PgResult result = connection.exec(sql);
    error = result.error();
    return result.ok();
}
