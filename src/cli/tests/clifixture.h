// A fresh store in a temporary program folder, and the real velumark-cli run on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clirunner.h"
#include "storefixture.h"

class CliStoreFixture : public StoreFixture {
  protected:
    // A file under the program folder's "files" folder holding `bytes`; its path.
    std::string makeFile(const std::string& name, const std::string& bytes = "x") {
        return MakeTestFile(folder->path().string(), name, bytes);
    }
    std::string makeFolder(const std::string& name) {
        const std::filesystem::path p = folder->path() / "files" / name;
        std::filesystem::create_directories(p);
        return p.string();
    }
    // A command that must succeed and say nothing on standard error.
    CliRun ok(const std::vector<std::string>& args, const std::string& input = "") {
        CliRun run = RunCli(args, input);
        EXPECT_EQ(run.code, 0) << args.front() << ": " << run.err;
        EXPECT_EQ(run.err, "") << args.front();
        return run;
    }
    static std::string fileBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
