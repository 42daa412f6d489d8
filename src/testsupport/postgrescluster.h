// A PostgreSQL server of a test or benchmark binary's own: one cluster in a temporary folder,
// reached only through a Unix socket in that folder (no TCP port), started and stopped by its owner
// (a GoogleTest binary through postgresserver.h; a benchmark on its own; no GoogleTest here). The
// server programs come from the Debian package postgresql (/usr/lib/postgresql/<version>/bin). initdb and the server refuse to run as root, so a root
// test process runs them as the package's system user postgres, through runuser.
#pragma once

#include <string>

class PostgresServer {
  public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes the cluster, starts the server and makes the team's role and database; false with
    // error() saying why.
    bool start();
    // Stops the server at once (no waiting for clients) and removes its folder.
    void stop();
    bool running() const { return running_; }
    const std::string& error() const { return error_; }
    // The folder holding the cluster and the socket.
    const std::string& folder() const { return folder_; }

    // The team's location: the ordinary role kRole (LOGIN, not a superuser, no CREATEDB or
    // CREATEROLE) on its own UTF8 database kDatabase, as a team's member connects.
    std::string location() const;
    // The ordinary role on another database.
    std::string location(const std::string& database) const;
    // Runs `sql` as the cluster's superuser in its "postgres" database; false with `error` set.
    bool superuserExec(const std::string& sql, std::string& error) const;

    static constexpr const char* kRole = "team";
    static constexpr const char* kDatabase = "notes";
    static constexpr int kPort = 5432;

  private:
    std::string folder_;
    std::string binFolder_;
    std::string error_;
    bool running_ = false;
};
