// The PostgreSQL engine's connection: libpq behind RAII handles, statements with bound parameters
// only. Its users see no libpq header; texts and bytes travel as std::string.
#pragma once

#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// One bound parameter of a statement: a text (UTF-8, no NUL byte), bytes in binary form (a bytea
// parameter: any byte, NUL too) or SQL NULL.
struct PgParam {
    enum class Kind { Text, Bytes, Null };
    static PgParam Text(std::string text) { return {Kind::Text, std::move(text)}; }
    static PgParam Bytes(std::string bytes) { return {Kind::Bytes, std::move(bytes)}; }
    static PgParam Null() { return {Kind::Null, {}}; }

    Kind kind;
    std::string value;
};

// The result of one statement (PQclear at the end). Values come in libpq's text form.
class PgResult {
  public:
    PgResult() = default;
    PgResult(pg_result* result, std::string error);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    // Whether the statement ran (a command, or a query with its rows).
    bool ok() const;
    // Why it did not: libpq's or the server's text ("" when it ran).
    const std::string& error() const { return error_; }
    // The server's SQLSTATE of the failure ("42501" for a refused right), "" when none.
    std::string sqlState() const;
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    // A value as the server wrote it.
    std::string text(int row, int column) const;
    // A bytea value's bytes (its text form "\x..." decoded).
    std::string bytes(int row, int column) const;
    // The type of a column (its oid: 17 bytea, 20 bigint, 701 double precision ...).
    unsigned type(int column) const;
    // The rows an INSERT, UPDATE or DELETE changed.
    long long affectedRows() const;

  private:
    pg_result* result_ = nullptr;
    std::string error_;
};

class PgConnection {
  public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(PgConnection&& other) noexcept;
    PgConnection& operator=(PgConnection&& other) noexcept;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects to `location` (a URI or libpq's key=value form; credentials come from it or from
    // libpq's own sources: .pgpass, service files, the environment). An attempt gives up after 5
    // seconds unless the location or PGCONNECT_TIMEOUT sets connect_timeout. A database whose
    // server encoding is not UTF8 is refused. False with error() set when there is no connection.
    bool open(const std::string& location);
    // The same without blocking past `stopFd`: the attempt ends (false) as soon as that file
    // descriptor becomes readable. For a connection made on a thread that must stop on request.
    bool open(const std::string& location, int stopFd);
    void close();
    bool isOpen() const { return conn_ != nullptr; }
    // Why open() failed: a Chinese sentence naming the server (host or socket folder, port,
    // database; never a password) followed by libpq's own text.
    const std::string& error() const { return error_; }
    // The server connected to, in words: "主机 db，端口 5432，数据库 notes" (a socket's folder for
    // the host when there is one); no password. "" when not connected.
    std::string server() const;
    // A connection option as libpq settled it (PQconninfo), "" when unset or not connected.
    std::string option(const std::string& keyword) const;

    // Runs one statement whose parameters are bound as $1, $2, ...; texts are never formatted into
    // `sql`.
    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});

    // The server process serving the connection (what a notification names as its sender); 0
    // when not connected.
    int backendPid() const;

    // Whether the connection to the server is gone (the server ended, the network failed).
    bool lost() const;
    enum class TransactionState { Idle, InTransaction, Failed, Unknown };
    // Outside a transaction, inside one, or inside one that a failed statement ended (only a
    // ROLLBACK is taken then).
    TransactionState transactionState() const;
    // libpq's handle, for code of this folder that needs libpq itself (a cursor read in binary
    // form, a cancel from another thread); nullptr when not connected.
    pg_conn* handle() const { return conn_; }

  private:
    pg_conn* conn_ = nullptr;
    std::string error_;
};

// This machine's host name, as the author tables record it beside the server's name of the member.
std::string PgClientHostName();
