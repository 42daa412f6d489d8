// The delivered schema, compiled into the program.
#pragma once

#include <string>

// The statements that make the delivered store (resources/schema.sql, held as a resource).
std::string DeliveredSchema();
