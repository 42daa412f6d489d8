#include "location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "storefixture.h"

namespace {

TEST(Location, postgresOrStoreFile) {
    struct Case {
        const char* location;
        bool postgres;
    };
    const Case cases[] = {
        {"postgresql://db.example/notes", true},
        {"postgres://alice@db.example:5433/notes?sslmode=require", true},
        {" \tpostgresql:///notes", true},
        {"service=velumark", true},
        {"host=db.example dbname=notes", true},
        {"  host = /run/postgresql  dbname=notes", true},
        {"hots=db.example", true},  // an unknown keyword is libpq's to refuse, not a file to create
        {"_x1=y", true},
        {"", false},
        {"   ", false},
        {"velumark.db", false},
        {"/home/alice/velumark.db", false},
        {"/srv/notes/host=db", false},
        {"./host=db", false},
        {"C:\\notes\\velumark.db", false},
        {"1host=db", false},
        {"my notes=old.db", false},
        {"=db", false},
        {"PostgreSQL://db.example/notes", false},  // libpq's scheme is lower case only
        {"postgresql:/db.example/notes", false},
        {"项目=x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPostgresLocation(c.location), c.postgres) << '"' << c.location << '"';
}

// What exists on disk under the exact text is the store file, even when it reads as key=value.
TEST(Location, anExistingFileLikeKeyValueIsAStoreFile) {
    TempProgramFolder folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const bool beforeWriting = IsPostgresLocation("host=db.db");
    folder.writeFile("host=db.db", "");
    std::filesystem::create_directory(folder.path() / "dbname=x");
    const bool file = IsPostgresLocation("host=db.db");
    const bool directory = IsPostgresLocation("dbname=x");
    const std::string masked = MaskedLocation("host=db.db");
    std::filesystem::current_path(before);

    EXPECT_TRUE(beforeWriting);
    EXPECT_FALSE(file);
    EXPECT_FALSE(directory);
    EXPECT_EQ(masked, "host=db.db");
}

TEST(Location, passwordsAreMasked) {
    struct Case {
        const char* location;
        const char* masked;
    };
    const Case cases[] = {
        {"host=db password=Sekr3t dbname=notes", "host=db password=*** dbname=notes"},
        {"password=Sekr3t", "password=***"},
        {"password = Sekr3t\tuser=alice", "password = ***\tuser=alice"},
        {"password='se cr\\'et' user=alice", "password=*** user=alice"},
        {"password=se\\ cret user=alice", "password=*** user=alice"},
        {"PASSWORD=Sekr3t", "PASSWORD=***"},
        {"user=alice password=", "user=alice password=***"},
        {"password=a password=b", "password=*** password=***"},
        {"host=db passfile=/home/alice/.pgpass dbname=password",
         "host=db passfile=/home/alice/.pgpass dbname=password"},
        {"service=velumark", "service=velumark"},
        {"postgresql://alice:Sekr3t@db.example:5432/notes", "postgresql://alice:***@db.example:5432/notes"},
        {"postgres://alice:Sekr3t@/notes?host=/run/postgresql", "postgres://alice:***@/notes?host=/run/postgresql"},
        {"postgresql://al%40ice:p%40ss@db/notes", "postgresql://al%40ice:***@db/notes"},
        {"postgresql://alice@db/notes?sslmode=require&password=Sekr3t&application_name=v",
         "postgresql://alice@db/notes?sslmode=require&password=***&application_name=v"},
        {"postgresql://db/notes?passw%6Frd=Sekr3t", "postgresql://db/notes?passw%6Frd=***"},
        {"postgresql://alice:Sekr3t@[::1/notes", "postgresql://alice:***@[::1/notes"},
        {"postgresql://alice@db/notes", "postgresql://alice@db/notes"},
        {"postgresql://db:5432/notes?user=alice", "postgresql://db:5432/notes?user=alice"},
        {"/home/alice/password=x", "/home/alice/password=x"},
        {"velumark.db", "velumark.db"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskedLocation(c.location), c.masked) << c.location;
}

// libpq's messages may quote the location or a password as written or as it read it.
TEST(Location, passwordsAreMaskedInMessagesAboutTheLocation) {
    struct Case {
        const char* location;
        const char* message;
        const char* masked;
    };
    const Case cases[] = {
        {"postgresql://alice:Sekr3t@[::1/notes",
         "end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
         "\"postgresql://alice:Sekr3t@[::1/notes\"",
         "end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
         "\"postgresql://alice:***@[::1/notes\""},
        {"postgresql://alice:se%zzcret@db/notes", "invalid percent-encoded token: \"se%zzcret\"",
         "invalid percent-encoded token: \"***\""},
        {"postgresql://alice:se%41cret@db/notes", "password for seAcret", "password for ***"},
        {"password='se cret' host=db", "said 'se cret' and se cret", "said *** and ***"},
        {"host=db user=alice", "FATAL: role \"alice\" does not exist", "FATAL: role \"alice\" does not exist"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskPasswordsIn(c.message, c.location), c.masked) << c.location;
}

}  // namespace
