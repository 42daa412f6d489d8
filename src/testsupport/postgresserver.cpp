/*
 * Ties one PostgreSQL server to the run of a GoogleTest binary. A global environment starts and
 * stops it, and the fixture and the free functions reach the same object through
 * TestPostgresServer(). A failed start leaves running() false, which PostgresTest::SetUp turns
 * into a failure of each test built on it.
 */
#include "postgresserver.h"

namespace {

class PostgresEnvironment : public ::testing::Environment {
  public:
    // A failure that is not fatal: GoogleTest would skip every test after a fatal one here, and
    // these tests fail instead, each saying why.
    void SetUp() override {
        if (!TestPostgresServer().start()) ADD_FAILURE() << TestPostgresServer().error();
    }
    void TearDown() override { TestPostgresServer().stop(); }
};

// The static initializer registers the environment before main() reaches RUN_ALL_TESTS().
// GoogleTest owns the object and deletes it.
[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

}  // namespace

PostgresServer& TestPostgresServer() {
    // Made on first use, so it does not depend on the order in which other files' statics are
    // initialized.
    static PostgresServer server;
    return server;
}

void PostgresTest::SetUp() {
    ASSERT_TRUE(TestPostgresServer().running())
        << "the test's PostgreSQL server is not running: " << TestPostgresServer().error();
}

std::string FreshDatabase(const std::string& prefix) {
    // One counter serves all prefixes: "a" and then "b" give a_1 and b_2.
    static int made = 0;
    // The name goes unquoted into SQL, which folds upper case to lower, but unchanged into the
    // location, so `prefix` must be a plain lower-case identifier.
    const std::string database = prefix + "_" + std::to_string(++made);
    std::string error;
    PostgresServer& server = TestPostgresServer();
    EXPECT_TRUE(server.superuserExec("DROP DATABASE IF EXISTS " + database, error)) << error;
    EXPECT_TRUE(server.superuserExec(
        "CREATE DATABASE " + database + " OWNER " + PostgresServer::kRole + " ENCODING 'UTF8' TEMPLATE template0", error))
        << error;
    return server.location(database);
}

std::vector<std::string> Rows(const PgResult& result) {
    EXPECT_TRUE(result.ok()) << result.error();
    std::vector<std::string> rows;
    for (int row = 0; row < result.rows(); ++row) {
        std::string line;
        for (int column = 0; column < result.columns(); ++column)
            line += (column ? "|" : "") + result.text(row, column);
        rows.push_back(line);
    }
    return rows;
}
