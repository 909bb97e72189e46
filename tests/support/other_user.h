// Another user for tests of what a user may and may not do with folders and
// files. Tests run as root, who may write any file whatever its mode; so a
// part of a test that needs a folder or file this user cannot write runs in
// a child process as `nobody`, on files given to `nobody`. Run by another
// user than root, that part runs as that user on its own files, and what
// needs a second user is skipped.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qz::test {

struct User {
    uid_t uid;
    gid_t gid;
};

// Another user to hand folders to (root only: nobody else can give files
// away); nullopt for others, with the reason.
inline std::optional<User> OtherUser(std::string* whyNot = nullptr) {
    if (::geteuid() != 0) {
        if (whyNot != nullptr)
            *whyNot = "only root can make a folder that belongs to another user";
        return std::nullopt;
    }
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) {
        if (whyNot != nullptr)
            *whyNot = "there is no user nobody";
        return std::nullopt;
    }
    return User{pw->pw_uid, pw->pw_gid};
}

// Gives `path` and everything in it to `user` (symbolic links themselves).
inline void GiveTo(const std::filesystem::path& path, const User& user) {
    ::lchown(path.c_str(), user.uid, user.gid);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(path))
            ::lchown(e.path().c_str(), user.uid, user.gid);
    }
}

// The user a part of a test runs as when it needs mode bits to count: nobody
// under root, else the user running the test.
inline User ModeBoundUser() {
    if (auto other = OtherUser())
        return *other;
    return User{::geteuid(), ::getegid()};
}

// Runs `body` in a child process as `user` and gives back what it returned
// ("child failed: ..." when it could not run). The child ends without
// running exit handlers, so nothing of the parent's state is torn down twice.
// Nothing may hold a store or a lock across the call.
inline std::string RunAs(const User& user, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "child failed: pipe";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "child failed: fork";
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (::geteuid() != user.uid &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
             ::setresuid(user.uid, user.uid, user.uid) != 0)) {
            out = "child failed: cannot become user " + std::to_string(user.uid);
        } else {
            out = body();
        }
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: status " + std::to_string(status);
    return out;
}

}  // namespace qz::test
