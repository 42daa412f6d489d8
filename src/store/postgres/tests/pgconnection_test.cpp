#include "pgconnection.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "postgresserver.h"

namespace {

class PgConnectionTest : public PostgresTest {};

// A team's member is an ordinary role: it owns its database and may make tables in its public
// schema, but it is no superuser and makes no databases.
TEST_F(PgConnectionTest, theTeamRoleSeesWhatATeamSees) {
    PgConnection connection;
    ASSERT_TRUE(connection.open(server().location())) << connection.error();
    EXPECT_EQ(Rows(connection.exec("SELECT current_user, r.rolsuper, r.rolcreatedb, r.rolcreaterole, "
                                   "pg_encoding_to_char(d.encoding), pg_get_userbyid(d.datdba) "
                                   "FROM pg_roles r, pg_database d "
                                   "WHERE r.rolname = current_user AND d.datname = current_database()")),
              std::vector<std::string>{"team|f|f|f|UTF8|team"});

    ASSERT_TRUE(connection.exec("DROP TABLE IF EXISTS public.items").ok());
    const PgResult made = connection.exec("CREATE TABLE public.items (id bigint PRIMARY KEY, name text)");
    ASSERT_TRUE(made.ok()) << made.error();
    const PgResult inserted = connection.exec(
        "INSERT INTO public.items VALUES ($1, $2), ($3, $4)",
        {PgParam::Text("1"), PgParam::Text("年度计划 '; DROP TABLE items; --"), PgParam::Text("2"), PgParam::Null()});
    ASSERT_TRUE(inserted.ok()) << inserted.error();
    const PgResult items = connection.exec("SELECT id, name, name IS NULL FROM public.items ORDER BY id");
    EXPECT_EQ(Rows(items), (std::vector<std::string>{"1|年度计划 '; DROP TABLE items; --|f", "2||t"}));
    EXPECT_TRUE(items.isNull(1, 1));

    const PgResult database = connection.exec("CREATE DATABASE elsewhere");
    EXPECT_FALSE(database.ok());
    EXPECT_EQ(database.sqlState(), "42501") << database.error();  // insufficient_privilege
}

// Without connect_timeout in the location an attempt gives up after 5 seconds; the location's own
// value wins, in both forms. The connection always speaks UTF-8.
TEST_F(PgConnectionTest, theConnectTimeoutIsFiveSecondsUnlessTheLocationSetsOne) {
    struct Case {
        std::string location;
        const char* timeout;
    };
    const std::string socketFolder = server().folder();
    const Case cases[] = {
        {server().location(), "5"},
        {server().location() + " connect_timeout=2", "2"},
        {"  postgresql:///notes?host=" + socketFolder + "&port=5432&user=team", "5"},
        {"postgresql:///notes?host=" + socketFolder + "&port=5432&user=team&connect_timeout=7", "7"},
        {server().location() + " client_encoding=LATIN1", "5"},
    };
    for (const Case& c : cases) {
        PgConnection connection;
        ASSERT_TRUE(connection.open(c.location)) << c.location << ": " << connection.error();
        EXPECT_EQ(connection.option("connect_timeout"), c.timeout) << c.location;
        EXPECT_EQ(Rows(connection.exec("SHOW client_encoding")), std::vector<std::string>{"UTF8"}) << c.location;
    }
}

// SQL_ASCII would let "_" match one byte; any encoding but UTF8 is refused, naming the server.
TEST_F(PgConnectionTest, aDatabaseThatIsNotUtf8IsRefused) {
    for (const auto& [encoding, database] : {std::pair<std::string, std::string>{"SQL_ASCII", "bytes_only"},
                                             std::pair<std::string, std::string>{"LATIN1", "western"}}) {
        std::string error;
        ASSERT_TRUE(server().superuserExec("DROP DATABASE IF EXISTS " + database, error)) << error;
        ASSERT_TRUE(server().superuserExec(
            "CREATE DATABASE " + database + " ENCODING '" + encoding + "' TEMPLATE template0 OWNER team", error))
            << error;
        PgConnection connection;
        EXPECT_FALSE(connection.open(server().location(database)));
        EXPECT_FALSE(connection.isOpen());
        EXPECT_EQ(PlainText(connection.error()), "团队库（套接字文件夹 " + server().folder() + "，端口 5432，数据库 " + database +
                                          "）的编码是 " + encoding +
                                          "，不是 UTF8：这样的库里查找的“_”会匹配一个字节而不是一个字符。"
                                          "请使用以 UTF8 编码创建的数据库。");
        EXPECT_FALSE(connection.exec("SELECT 1").ok());
    }
}

// A location nobody answers at fails with a Chinese sentence naming the server and libpq's text,
// and whatever password the location held shows nowhere in it.
TEST_F(PgConnectionTest, aServerThatDoesNotListenIsNamedWithoutThePassword) {
    struct Case {
        std::string location;
        std::vector<std::string> shown;
    };
    const std::string folder = server().folder();
    std::string encodedFolder;
    for (const char c : folder) encodedFolder += c == '/' ? std::string("%2F") : std::string(1, c);
    const Case cases[] = {
        {"host=" + folder + " port=5999 dbname=notes user=team password=Sekr3t",
         {"无法连接团队库（套接字文件夹 " + folder + "，端口 5999，数据库 notes）：", ".s.PGSQL.5999"}},
        {"host=" + folder + "/gone port=5999 dbname=notes password='Sekr3t and more'",
         {"无法连接团队库（套接字文件夹 " + folder + "/gone，端口 5999，数据库 notes）：",
          folder + "/gone/.s.PGSQL.5999"}},
        {"postgresql://team:Sekr3t@" + encodedFolder + ":5999/notes",
         {"无法连接团队库（套接字文件夹 " + folder + "，端口 5999，数据库 notes）：", ".s.PGSQL.5999"}},
        {"postgresql://team@" + encodedFolder + ":5999/notes?password=Sekr3t",
         {"无法连接团队库（套接字文件夹 " + folder + "，端口 5999，数据库 notes）："}},
        {"host=127.0.0.1 port=1 dbname=notes password=Sekr3t",
         {"无法连接团队库（主机 127.0.0.1，端口 1，数据库 notes）：", "127.0.0.1"}},
        // libpq quotes a location it cannot read.
        {"postgresql://team:Sekr3t@[::1/notes", {"无法连接团队库（“postgresql://team:***@[::1/notes”）：", "IPv6"}},
        {"postgresql://team:Sek%zzr3t@localhost/notes", {"无法连接团队库（", "percent-encoded"}},
    };
    for (const Case& c : cases) {
        PgConnection connection;
        EXPECT_FALSE(connection.open(c.location)) << c.location;
        EXPECT_FALSE(connection.isOpen());
        const std::string& error = connection.error();
        for (const std::string& part : c.shown)
            EXPECT_NE(PlainText(error).find(part), std::string::npos) << part << "\nin: " << PlainText(error);
        EXPECT_EQ(error.find("Sekr3t"), std::string::npos) << error;
        EXPECT_EQ(error.find("Sek%zzr3t"), std::string::npos) << error;
    }
}

// Paths and texts may hold bytes that are not UTF-8 and NUL bytes: as bytea parameters they come
// back from the server exactly, through a table too. A text parameter cannot hold a NUL and is
// refused rather than cut short.
TEST_F(PgConnectionTest, bytesRoundTripThroughByteaUnchanged) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::string cases[] = {
        std::string(),
        std::string(1, '\0'),
        std::string("/home/\xc4\xea\xb6\xc8\0plan\xff\xfe.txt", 20),  // GBK, NUL, bytes never in UTF-8
        "\\x41\\\\'",                                                 // what bytea's text form looks like
        everyByte,
    };
    PgConnection connection;
    ASSERT_TRUE(connection.open(server().location())) << connection.error();
    ASSERT_TRUE(connection.exec("CREATE TEMP TABLE blobs (id serial PRIMARY KEY, b bytea)").ok());
    for (const std::string& bytes : cases) {
        const PgResult direct = connection.exec("SELECT $1::bytea, octet_length($1::bytea)", {PgParam::Bytes(bytes)});
        ASSERT_TRUE(direct.ok()) << direct.error();
        EXPECT_EQ(direct.bytes(0, 0), bytes);
        EXPECT_EQ(direct.text(0, 1), std::to_string(bytes.size()));
        const PgResult stored =
            connection.exec("INSERT INTO blobs (b) VALUES ($1) RETURNING b", {PgParam::Bytes(bytes)});
        ASSERT_TRUE(stored.ok()) << stored.error();
        EXPECT_EQ(stored.bytes(0, 0), bytes);
    }
    const PgResult found =
        connection.exec("SELECT count(*) FROM blobs WHERE b = $1", {PgParam::Bytes(std::string("a\0b", 3))});
    EXPECT_EQ(Rows(found), std::vector<std::string>{"0"});

    const PgResult text = connection.exec("SELECT $1::text, length($1::text)", {PgParam::Text("注释 note")});
    EXPECT_EQ(Rows(text), std::vector<std::string>{"注释 note|7"});
    const PgResult withNul = connection.exec("SELECT $1::text", {PgParam::Text(std::string("a\0b", 3))});
    EXPECT_FALSE(withNul.ok());
    EXPECT_NE(withNul.error().find("NUL"), std::string::npos) << withNul.error();
}

}  // namespace
