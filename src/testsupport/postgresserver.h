// The PostgreSQL server of a GoogleTest binary (postgrescluster.h): started once before the first
// test (a GoogleTest global environment) and stopped and removed after the last one, a failed one
// too.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgconnection.h"
#include "postgrescluster.h"

// The binary's server, started before its first test.
PostgresServer& TestPostgresServer();

// A test of the PostgreSQL engine: fails at once, saying why, when the server is not running.
class PostgresTest : public ::testing::Test {
  protected:
    void SetUp() override;
    PostgresServer& server() { return TestPostgresServer(); }
};

// A new, empty UTF8 database owned by the team's ordinary role (its name starts with `prefix` and
// is never the same twice in a run); its location, as a team member connects to it. Fails the
// test when it cannot be made.
std::string FreshDatabase(const std::string& prefix);

// The rows of a result that must have run, columns joined by "|".
std::vector<std::string> Rows(const PgResult& result);
