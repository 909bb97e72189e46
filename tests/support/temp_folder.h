// A folder of the test's own in the temp folder ($TMPDIR, else /tmp), made
// with a fresh name: tests of other users and other checkouts on the same
// machine never meet its files. It goes with its contents at the end of the
// scope unless kept (for pictures left to look at after a failure).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qz::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "qzwlan-test", bool keep = false)
        : keep_(keep) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
                              prefix + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a folder like " + pattern);
        path_ = name.data();
    }
    ~TempFolder() {
        if (keep_)
            return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // A name inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool keep_;
};

}  // namespace qz::test
