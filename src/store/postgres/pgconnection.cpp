/*
 * Owns libpq's connection and result handles and runs parameterised statements through them.
 * Opening builds a parameter list, connects either in one blocking call or step by step beside a
 * stop descriptor, checks the server's encoding, and stores the handle only when all of that has
 * succeeded. Executing turns the bound parameters into the arrays libpq expects and returns a
 * result object that owns the reply, or carries an error text when there is none. Handles move
 * between objects but are never shared, so each is released once.
 */
#include "pgconnection.h"
#include "messages.h"

#include <unistd.h>

#include <climits>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <cstdlib>
#include <utility>

#include "location.h"

namespace {

constexpr Oid kByteaOid = 17;

// libpq's texts end with a line break.
std::string WithoutTrailingBlanks(const char* text) {
    // Null counts as empty. Breaks inside the text stay: "ERROR: a\nDETAIL: b\n" loses only its
    // last character.
    std::string out = text ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
}

// The server a connection tried, in words: its host or socket folder, its port and its database
// as libpq settled them (defaults filled in). When libpq could not even read the location, the
// location itself with its passwords masked.
std::string ServerOf(PGconn* conn, const std::string& location) {
    const char* hostValue = PQhost(conn);
    const char* portValue = PQport(conn);
    const char* databaseValue = PQdb(conn);
    const std::string host = hostValue ? hostValue : "";
    const std::string port = portValue ? portValue : "";
    const std::string database = databaseValue ? databaseValue : "";
    if (host.empty() && port.empty() && database.empty())
        return Message(QT_TRANSLATE_NOOP("store", "“%1”"), {MaskedLocation(location)});
    std::string words;
    // Joins from the left and skips empty parts, so a missing port leaves no stray separator:
    // host, then "host，port", then "host，port，database".
    const auto add = [&words](const char* what, const std::string& value) {
        if (value.empty()) return;
        const std::string part = Message(what, {value});
        words = words.empty() ? part : Message(QT_TRANSLATE_NOOP("store", "%1，%2"), {words, part});
    };
    // libpq takes a host beginning with "/" (or "@", Linux's abstract names) for a socket folder.
    add(!host.empty() && (host[0] == '/' || host[0] == '@') ? QT_TRANSLATE_NOOP("store", "套接字文件夹 %1")
                                                              : QT_TRANSLATE_NOOP("store", "主机 %1"),
        host);
    add(QT_TRANSLATE_NOOP("store", "端口 %1"), port);
    add(QT_TRANSLATE_NOOP("store", "数据库 %1"), database);
    return words;
}

}  // namespace

PgResult::PgResult(pg_result* result, std::string error) : result_(result), error_(std::move(error)) {}

// PQclear accepts null, so default-constructed and moved-from results need no check here.
PgResult::~PgResult() { PQclear(result_); }

PgResult::PgResult(PgResult&& other) noexcept
    : result_(std::exchange(other.result_, nullptr)), error_(std::move(other.error_)) {}

PgResult& PgResult::operator=(PgResult&& other) noexcept {
    // Without this check a self-move would free the result and then keep the freed pointer.
    if (this != &other) {
        PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool PgResult::ok() const {
    if (!result_) return false;
    // A query that finds no rows still has PGRES_TUPLES_OK, so it counts as having run. An empty
    // statement text has a status of its own and does not.
    const ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string PgResult::sqlState() const {
    // The field is also missing when libpq itself made the error, as on a lost connection, so ""
    // does not prove success; ok() does.
    const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

int PgResult::rows() const { return result_ ? PQntuples(result_) : 0; }

int PgResult::columns() const { return result_ ? PQnfields(result_) : 0; }

bool PgResult::isNull(int row, int column) const {
    // A cell past the last row or column counts as NULL, and libpq is not asked about it. text()
    // and bytes() rely on this as their guard.
    return !result_ || row >= rows() || column >= columns() || PQgetisnull(result_, row, column);
}

std::string PgResult::text(int row, int column) const {
    // NULL and an empty text both come back as ""; isNull() tells them apart.
    if (isNull(row, column)) return {};
    return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::string PgResult::bytes(int row, int column) const {
    if (isNull(row, column)) return {};
    std::size_t length = 0;
    // libpq decodes into a buffer of its own and reports the length, which must be used because
    // the bytes may contain NUL: "\x4100" gives two bytes, 0x41 and 0x00.
    unsigned char* bytes =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column)), &length);
    if (!bytes) return {};
    std::string out(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    return out;
}

unsigned PgResult::type(int column) const { return result_ ? PQftype(result_, column) : 0; }

long long PgResult::affectedRows() const {
    // libpq gives the count as text, "3" for three changed rows, and an empty text for commands
    // without a count such as CREATE TABLE, which becomes 0.
    const char* count = result_ ? PQcmdTuples(result_) : nullptr;
    return count && *count ? std::strtoll(count, nullptr, 10) : 0;
}

PgConnection::~PgConnection() { close(); }

PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), error_(std::move(other.error_)) {}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
    if (this != &other) {
        close();
        conn_ = std::exchange(other.conn_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool PgConnection::open(const std::string& location) { return open(location, -1); }

bool PgConnection::open(const std::string& location, int stopFd) {
    // The old connection goes first, so after a failed attempt the object is closed, not still on
    // its former server.
    close();
    error_.clear();
    // libpq knows a URI only at the very start of the text.
    const std::size_t start = location.find_first_not_of(" \t\n\r\f\v");
    const std::string text = start == std::string::npos ? std::string() : location.substr(start);
    // The location is expanded in place of "dbname": what it sets overrides the entries before it
    // (the 5-second limit) and is overridden by those after it (the program's texts are UTF-8).
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    // An entry passed here would win over the environment variable, so the default is added only
    // when the variable is unset.
    if (!std::getenv("PGCONNECT_TIMEOUT")) {
        keywords.push_back("connect_timeout");
        values.push_back("5");
    }
    // A network that silently stops answering ends the connection after 5 seconds instead of
    // holding a statement (and a window waiting for it) for ever.
    keywords.push_back("tcp_user_timeout");
    // Milliseconds, while connect_timeout above counts seconds.
    values.push_back("5000");
    keywords.insert(keywords.end(), {"dbname", "client_encoding", nullptr});
    values.insert(values.end(), {text.c_str(), "UTF8", nullptr});
    // The final 1 makes libpq expand "dbname" as a URI or key=value text; with 0 it would be taken
    // as a plain database name. The second call only starts the attempt.
    PGconn* conn = stopFd < 0 ? PQconnectdbParams(keywords.data(), values.data(), 1)
                              : PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!conn) {
        error_ = Message(QT_TRANSLATE_NOOP("store", "无法连接团队库“%1”：内存不足。"), {MaskedLocation(location)});
        return false;
    }
    if (stopFd >= 0 && PQstatus(conn) != CONNECTION_BAD) {
        // Step by step, waiting on the server's socket and on `stopFd` together. libpq's own
        // connect_timeout does not apply to these steps: the attempt has a limit of its own.
        constexpr int kAttemptMs = 10000;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttemptMs);
        // libpq requires the first wait after PQconnectStartParams to be for a writable socket, as
        // if a poll had just returned this value.
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
            // The socket is asked for again in each round because libpq may replace it between
            // steps, for instance when it tries the next address.
            pollfd fds[2] = {{PQsocket(conn), static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0},
                             {stopFd, POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Clamped at 0 because a negative timeout makes poll wait without limit: 3 ms past the
            // deadline gives 0, and poll returns at once.
            const int ready = poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
            // After a signal the round starts again with the time that is left, before `revents`
            // is looked at.
            if (ready < 0 && errno == EINTR) continue;
            // Tested before the timeout and the server's socket, so a stop request wins when
            // several are due. A hang-up on the descriptor counts as well.
            if (fds[1].revents) {
                error_ = Message(QT_TRANSLATE_NOOP("store", "已停止连接团队库。"));
                PQfinish(conn);
                return false;
            }
            if (ready <= 0) {
                error_ = Message(QT_TRANSLATE_NOOP("store", "无法连接团队库（%1）：连接超时。"), {ServerOf(conn, location)});
                PQfinish(conn);
                return false;
            }
            polling = PQconnectPoll(conn);
        }
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message is built before PQfinish, since both the server's words and libpq's error
        // text are read from the handle.
        error_ = Message(QT_TRANSLATE_NOOP("store", "无法连接团队库（%1）：%2"),
                         {ServerOf(conn, location), MaskPasswordsIn(WithoutTrailingBlanks(PQerrorMessage(conn)), location)});
        PQfinish(conn);
        return false;
    }
    // In a database of another encoding (SQL_ASCII above all) the search's "_" would match one
    // byte instead of one character, and texts would not be checked as UTF-8.
    const char* encodingValue = PQparameterStatus(conn, "server_encoding");
    const std::string encoding = encodingValue ? encodingValue : "";
    if (encoding != "UTF8") {
        error_ = Message(QT_TRANSLATE_NOOP("store", "团队库（%1）的编码是 %2，不是 UTF8：这样的库里查找的“_”会匹配一个字节而不是一个字符。"
                                                    "请使用以 UTF8 编码创建的数据库。"),
                         {ServerOf(conn, location), encoding.empty() ? Message(QT_TRANSLATE_NOOP("store", "未知")) : encoding});
        PQfinish(conn);
        return false;
    }
    // Ownership passes to the object only here; the failures above finish the local handle
    // themselves.
    conn_ = conn;
    return true;
}

void PgConnection::close() {
    if (conn_) PQfinish(std::exchange(conn_, nullptr));
}

std::string PgConnection::server() const { return conn_ ? ServerOf(conn_, std::string()) : std::string(); }

std::string PgConnection::option(const std::string& keyword) const {
    if (!conn_) return {};
    // This array belongs to the caller and ends at an entry with a null keyword. The value is
    // copied out before the array is freed.
    PQconninfoOption* options = PQconninfo(conn_);
    if (!options) return {};
    std::string value;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (keyword == option->keyword && option->val) value = option->val;
    PQconninfoFree(options);
    return value;
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
    if (!conn_) return PgResult(nullptr, Message(QT_TRANSLATE_NOOP("store", "团队库没有连接。")));
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (std::size_t i = 0; i < params.size(); ++i) {
        // A reference, because `values` keeps pointers into these strings until the statement has
        // run; a local copy would leave them dangling.
        const PgParam& param = params[i];
        switch (param.kind) {
            case PgParam::Kind::Text:
                // A text parameter travels as a zero-terminated string: a NUL would cut it short.
                if (param.value.find('\0') != std::string::npos)
                    return PgResult(nullptr, Message(QT_TRANSLATE_NOOP("store", "参数 $%1 是含 NUL 字节的文本，只能按字节（bytea）传递。"),
                                                     {std::to_string(i + 1)}));
                // Type 0 leaves the type to the server, so the text "7" can be bound where an
                // integer is expected.
                types.push_back(0);
                values.push_back(param.value.c_str());
                lengths.push_back(0);
                formats.push_back(0);
                break;
            case PgParam::Kind::Bytes:
                types.push_back(kByteaOid);
                values.push_back(param.value.data());
                // Binary parameters are measured by this length, not by a terminator, which lets
                // NUL bytes through.
                lengths.push_back(static_cast<int>(param.value.size()));
                formats.push_back(1);
                break;
            case PgParam::Kind::Null:
                types.push_back(0);
                // The null pointer is what makes the parameter SQL NULL; an empty text has a valid
                // pointer to "".
                values.push_back(nullptr);
                lengths.push_back(0);
                formats.push_back(0);
                break;
        }
    }
    // The last 0 asks for values in text form, which bytes() depends on for its decoding.
    PGresult* result = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), types.data(), values.data(),
                                    lengths.data(), formats.data(), 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return PgResult(result, {});
    // The failed reply is kept in the result so that sqlState() can still read it. Without a
    // reply, the connection holds the only error text.
    return PgResult(result, WithoutTrailingBlanks(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_)));
}

int PgConnection::backendPid() const { return conn_ ? PQbackendPID(conn_) : 0; }

// Reports what libpq last noticed and sends nothing, so a server that has just gone may not show
// until the next statement.
bool PgConnection::lost() const { return !conn_ || PQstatus(conn_) == CONNECTION_BAD; }

PgConnection::TransactionState PgConnection::transactionState() const {
    // A statement still running counts as being in a transaction. A closed or broken connection
    // gives Unknown.
    switch (conn_ ? PQtransactionStatus(conn_) : PQTRANS_UNKNOWN) {
        case PQTRANS_IDLE:
            return TransactionState::Idle;
        case PQTRANS_INTRANS:
        case PQTRANS_ACTIVE:
            return TransactionState::InTransaction;
        case PQTRANS_INERROR:
            return TransactionState::Failed;
        default:
            return TransactionState::Unknown;
    }
}

std::string PgClientHostName() {
    // The zeroed array is one byte longer than the size passed on, so the name stays terminated
    // even if it is cut: with a limit of 64, the array has 65 bytes and 64 are offered.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}
