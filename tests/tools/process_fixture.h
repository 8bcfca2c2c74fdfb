// Running the built tools as processes, each test in a scratch directory of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tools_test {

namespace fs = std::filesystem;

// The directory two levels above the running test binary, found through the Linux /proc/self/exe
// link: the first parent_path drops the file name, the second leaves the binary's own directory.
inline fs::path BuildDir() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

inline fs::path SourceDir() {
    // OSTREL_SOURCE_DIR, when set, overrides the default of two levels above BuildDir().
    const char* env = std::getenv("OSTREL_SOURCE_DIR");
    return env != nullptr ? fs::path(env) : BuildDir().parent_path().parent_path();
}

// A built tool: tools/<directory>/<name>.
inline fs::path Tool(const char* directory, const char* name) {
    // Throws rather than returning a missing path, so a test fails with a readable message instead
    // of a shell error.
    fs::path path = BuildDir() / "tools" / directory / name;
    if (!fs::exists(path)) {
        throw std::runtime_error(path.string() + " is not built (build the tool targets first)");
    }
    return path;
}

struct ProcessResult {
    // The tool's exit code, or -1 when the process did not exit normally, such as when a signal
    // ended it.
    int status;
    std::string out;
    std::string err;
};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent test processes and tests from sharing a
        // directory. remove_all clears whatever an earlier process with the same id left.
        dir_ = fs::temp_directory_path() / ("ostrel-tool-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    ProcessResult Execute(const std::string& command) {
        const std::string out = (dir_ / "stdout.txt").string();
        const std::string err = (dir_ / "stderr.txt").string();
        // std::system returns a wait status on POSIX. Standard input comes from /dev/null, so a
        // tool that reads input sees end of file at once. Each call overwrites the previous call's
        // output files.
        int raw = std::system((command + " </dev/null >" + out + " 2>" + err).c_str());
        return ProcessResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    }

    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
    static std::string Slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Overwrites any file of that name in the scratch directory, pretty-printed with two-space
    // indentation.
    fs::path Write(const std::string& name, const nlohmann::json& json) {
        fs::path path = dir_ / name;
        std::ofstream(path) << json.dump(2);
        return path;
    }

    // Set in SetUp and removed in TearDown, so paths under it are valid only while a test runs.
    fs::path dir_;
};

} // namespace tools_test
