// run.sh and test.sh from a copy of the repository's scripts in a temporary folder, with stand-ins
// on PATH for cmake, ctest and dpkg-query, and a stand-in program in build/bin: nothing is
// installed, configured or built, and the real build folder is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

void WriteScript(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ScriptRun {
    int code = -1;
    std::string output;  // standard output and standard error together
};

class Scripts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = fs::canonical(temp.path().toStdString());
        repo = root / "repo";
        for (const char* file : {"run.sh", "test.sh", "tools/deps.sh"}) {
            fs::create_directories((repo / file).parent_path());
            fs::copy_file(fs::path(VELUMARK_SOURCE_DIR) / file, repo / file);
            fs::permissions(repo / file, fs::perms::owner_all, fs::perm_options::add);
        }
        // Every package counts as installed; CMake and CTest only write down how they were called.
        WriteScript(root / "stubs/dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n");
        WriteScript(root / "stubs/cmake",
                    "#!/bin/sh\n"
                    "echo \"cmake $*\" >> \"$STUB_CALLS\"\n"
                    "if [ \"$1\" = --build ]; then\n"
                    "    echo '[1/2] Building CXX object velumark.o'; echo '[2/2] Linking CXX executable bin/velumark'\n"
                    "elif [ -n \"${STUB_CONFIGURE_FAILS:-}\" ]; then\n"
                    "    echo 'CMake Error at CMakeLists.txt:1 (project): 配置失败' >&2; exit 1\n"
                    "else\n"
                    "    echo '-- Configuring done'\n"
                    "fi\n");
        WriteScript(root / "stubs/ctest", "#!/bin/sh\necho \"ctest $*\" >> \"$STUB_CALLS\"\n");
        // The program writes down its working folder and its arguments, each ended by a NUL.
        WriteScript(repo / "build/bin/velumark",
                    "#!/bin/bash\n{ pwd -P; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$STUB_PROGRAM\"\n");
        std::ofstream(repo / "build/bin/velumark.db") << "";
        fs::create_directories(root / "caller/sub");
    }

    // Starts `script` of the copy with these exact argument bytes from `folder` (the caller's
    // folder when empty), on a terminal of its own when `terminal`.
    ScriptRun run(const std::string& script, const std::vector<std::string>& args, bool terminal = false,
                  const fs::path& folder = {}, const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const size_t equals = text.find('=');
            if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
        environment["PATH"] = (root / "stubs").string() + ":" + environment["PATH"];
        environment["STUB_CALLS"] = calls().string();
        environment["STUB_PROGRAM"] = programFile().string();
        environment.erase("STUB_CONFIGURE_FAILS");
        for (const auto& [key, value] : extra) environment[key] = value;
        std::vector<std::string> argv = {(repo / script).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        if (terminal) {
            // util-linux's script gives the command a pseudo-terminal; these arguments need no quoting.
            std::string command;
            for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
            argv = {"script", "-qec", command, "/dev/null"};
        }
        std::vector<std::string> entries;
        for (const auto& [key, value] : environment) entries.push_back(key + "=" + value);
        std::vector<char*> argp, envp;
        for (std::string& arg : argv) argp.push_back(arg.data());
        for (std::string& entry : entries) envp.push_back(entry.data());
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        const std::string where = (folder.empty() ? root / "caller" : folder).string();
        const std::string output = (root / "output").string();

        ScriptRun result;
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || chdir(where.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execvpe(argp[0], argp.data(), envp.data());
            _exit(127);
        }
        if (pid < 0) return result;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = ReadFile(output);
        return result;
    }

    fs::path calls() const { return root / "calls"; }
    fs::path programFile() const { return root / "program"; }
    // The started program's working folder and arguments; empty when it was not started.
    std::vector<std::string> started() const {
        std::vector<std::string> parts;
        if (!fs::exists(programFile())) return parts;
        const std::string text = ReadFile(programFile());
        const size_t line = text.find('\n');
        parts.push_back(text.substr(0, line));
        for (size_t from = line + 1; from < text.size();) {
            const size_t end = text.find('\0', from);
            parts.push_back(text.substr(from, end - from));
            from = end + 1;
        }
        return parts;
    }

    QTemporaryDir temp;
    fs::path root, repo;
};

TEST_F(Scripts, runCompletesARelativePathFromTheCallersFolder) {
    const std::string caller = (root / "caller").string();
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> passed;
    } cases[] = {
        {{"sub/../a b.txt"}, {caller + "/a b.txt"}},
        // The program's arguments joined by blanks are the path.
        {{"my", "file.txt"}, {caller + "/my file.txt"}},
        {{"./sub/./"}, {caller + "/sub"}},
        {{"."}, {caller}},
        {{"-x.txt"}, {caller + "/-x.txt"}},
        {{"\xb1\xb8\xd7\xa2.txt"}, {caller + "/\xb1\xb8\xd7\xa2.txt"}},
        // Absolute paths keep their exact bytes.
        {{"/abs/./x/../y"}, {"/abs/./x/../y"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        fs::remove(programFile());
        const ScriptRun result = run("run.sh", c.args);
        const std::string name = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(result.code, 0) << name << "\n" << result.output;
        std::vector<std::string> expected = {repo.string()};
        expected.insert(expected.end(), c.passed.begin(), c.passed.end());
        EXPECT_EQ(started(), expected) << name;
    }
    // The working folder as the system has it, as the program itself takes it, also when the
    // shell came there through a link.
    fs::create_directory_symlink(root / "caller", root / "link");
    fs::remove(programFile());
    const ScriptRun linked = run("run.sh", {"a.txt"}, false, root / "link", {{"PWD", (root / "link").string()}});
    EXPECT_EQ(linked.code, 0) << linked.output;
    EXPECT_EQ(started(), (std::vector<std::string>{repo.string(), caller + "/a.txt"}));
}

TEST_F(Scripts, aFailedConfigureStopsBothScriptsAndTheBuildShowsItsProgressOnATerminal) {
    const struct {
        const char* script;
        bool terminal;
        bool configureFails;
        bool progressShown;
    } cases[] = {
        {"run.sh", false, true, false},  {"run.sh", true, true, false},  {"run.sh", false, false, false},
        {"run.sh", true, false, true},   {"test.sh", false, true, false}, {"test.sh", true, false, true},
    };
    for (const auto& c : cases) {
        fs::remove(calls());
        fs::remove(programFile());
        const ScriptRun result = run(c.script, {}, c.terminal, {},
                                        {{"STUB_CONFIGURE_FAILS", c.configureFails ? "1" : ""}});
        const std::string name = std::string(c.script) + (c.terminal ? " on a terminal" : "") +
                                 (c.configureFails ? ", configure fails" : "");
        const std::string called = ReadFile(calls());
        if (c.configureFails) {
            EXPECT_NE(result.code, 0) << name;
            EXPECT_NE(result.output.find("配置失败"), std::string::npos) << name << "\n" << result.output;
            // Nothing after the failed step: no build, no tests, no program.
            EXPECT_EQ(called.find("--build"), std::string::npos) << name << "\n" << called;
            EXPECT_EQ(called.find("ctest"), std::string::npos) << name;
            EXPECT_FALSE(fs::exists(programFile())) << name;
        } else {
            EXPECT_EQ(result.code, 0) << name << "\n" << result.output;
            EXPECT_NE(called.find("cmake --build build"), std::string::npos) << name << "\n" << called;
            EXPECT_EQ(fs::exists(programFile()), std::string(c.script) == "run.sh") << name;
            EXPECT_EQ(called.find("ctest") != std::string::npos, std::string(c.script) == "test.sh") << name;
        }
        EXPECT_EQ(result.output.find("[2/2] Linking") != std::string::npos, c.progressShown)
            << name << "\n" << result.output;
    }
}

}  // namespace
