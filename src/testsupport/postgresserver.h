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

// The rows of a result that must have run, columns joined by "|".
std::vector<std::string> Rows(const PgResult& result);
