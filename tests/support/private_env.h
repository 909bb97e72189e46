// A private folder per test process for what the stand-ins keep: the
// registry ($QZWLAN_HOME) and the runtime folder of window messages and the
// single-instance lock ($XDG_RUNTIME_DIR). Tests run in parallel processes;
// each gets its own. Reset the libraries after making one.
#pragma once

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qz::test {

class PrivateEnvironment {
public:
    PrivateEnvironment() {
        char pattern[] = "/tmp/qzwlan-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        home = dir + "/home";
        runtime = dir + "/run";
        ::mkdir(home.c_str(), 0700);
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("QZWLAN_HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~PrivateEnvironment() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    PrivateEnvironment(const PrivateEnvironment&) = delete;
    PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;

    std::string dir;
    std::string home;
    std::string runtime;
};

}  // namespace qz::test
