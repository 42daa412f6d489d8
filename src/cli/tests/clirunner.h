// Runs the real velumark-cli as a child process with exact argument bytes, collecting its exit
// code, standard output and standard error.
#pragma once

#include <sys/types.h>

#include <QJsonObject>
#include <QJsonValue>
#include <string>
#include <vector>

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
    // Standard output parsed as one JSON object (an empty object when it is not one).
    QJsonObject json() const;
};

// A velumark-cli process started now and waited for later.
class CliProcess {
  public:
    // `input` is handed to its standard input.
    explicit CliProcess(const std::vector<std::string>& args, const std::string& input = "");
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    CliRun wait();

  private:
    pid_t pid_ = -1;
    std::string folder_;
};

CliRun RunCli(const std::vector<std::string>& args, const std::string& input = "");

// A file `name` (folders made as needed) under `folder`/files holding `bytes`; its path.
std::string MakeTestFile(const std::string& folder, const std::string& name, const std::string& bytes = "x");
// A JSON string value as UTF-8.
std::string S(const QJsonValue& v);
