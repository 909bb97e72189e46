/*
 * Checks that a folder, and every folder on the way to it from the root, cannot be changed by
 * other users. CheckWay walks the absolute path one part at a time with lstat, resolving "." and
 * ".." by text and splicing each symbolic link's target in front of the parts still to walk, so
 * every real folder passed through is judged. CheckOwnFolder judges the final folder itself, more
 * strictly. Both return a Finding with the fault, the folder and, when a stat was made, its owner
 * and mode; a default Finding means no fault.
 */
#include "platform/safefolder/safefolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <vector>

namespace qz::safefolder {
namespace {

// The system gives up after 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

// Empty parts are dropped and the leading slash is lost, so "/a//b/" gives {"a", "b"}. The loop
// runs while pos <= size so that the part after the last slash is taken.
std::deque<std::string> Split(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > pos)
            parts.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return parts;
}

// "/a/b" gives "/a", and both "/a" and "/" give "/", so ".." at the root stays at the root.
std::string Parent(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

Finding Found(Fault fault, const std::string& folder, const struct stat* st, int error = 0) {
    Finding f;
    f.fault = fault;
    f.folder = folder;
    f.error = error;
    if (st != nullptr) {
        f.owner = UserName(st->st_uid);
        // 07777 keeps the permission, set-id and sticky bits and drops the file type bits.
        f.mode = static_cast<unsigned>(st->st_mode & 07777);
    }
    return f;
}

// A folder on the way: root's or ours, and not open to others' writes
// unless the sticky bit keeps their hands off what is not theirs.
Finding JudgeWay(const std::string& folder, const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return Found(Fault::OtherOwner, folder, &st);
    // Group or other write passes only with the sticky bit: mode 1777 passes, 0777 fails.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return Found(Fault::OthersWrite, folder, &st);
    return {};
}

bool ReadLink(const std::string& path, std::string& target) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink does not add a NUL, and a result that fills the whole buffer may be cut short, so
    // it counts as a failure.
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size())
        return false;
    target.assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    std::vector<char> cwd(PATH_MAX);
    // When the working folder cannot be read, the path is taken from the root.
    if (::getcwd(cwd.data(), cwd.size()) == nullptr)
        return "/" + path;
    return std::string(cwd.data()) + "/" + path;
}

}  // namespace

std::string Finding::OwnerAndMode() const {
    return "owner " + owner + ", mode " + ModeText(mode);
}

std::string UserName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd pw{};
    passwd* result = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_name != nullptr && *result->pw_name != '\0') {
        return result->pw_name;
    }
    // With no entry or an empty name, the number stands as the name, e.g. "1001".
    return std::to_string(uid);
}

std::string ModeText(unsigned mode) {
    char text[8];
    // The mode always shows at least four octal digits: 0700 gives "0700", 01777 gives "1777".
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

Finding CheckWay(const std::string& path) {
    std::deque<std::string> todo = Split(Absolute(path));
    std::string current = "/";
    struct stat st {};
    if (::lstat("/", &st) != 0)
        return Found(Fault::CannotLook, "/", nullptr, errno);
    if (Finding f = JudgeWay("/", st))
        return f;
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            current = Parent(current);
            continue;
        }
        const std::string next = current == "/" ? "/" + part : current + "/" + part;
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return {};  // made by this user from here on
            return Found(Fault::CannotLook, next, nullptr, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            // Links are counted across the whole walk, not per link.
            if (++links > kMaxLinks)
                return Found(Fault::TooManyLinks, next, nullptr, ELOOP);
            if (!ReadLink(next, target))
                return Found(Fault::CannotLook, next, nullptr, errno);
            const std::deque<std::string> more = Split(target);
            todo.insert(todo.begin(), more.begin(), more.end());
            // An absolute target restarts from the root. A relative one goes on from the link's
            // folder, because current was not moved to the link.
            if (!target.empty() && target[0] == '/')
                current = "/";
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return Found(Fault::NotAFolder, next, &st);
        if (Finding f = JudgeWay(next, st))
            return f;
        current = next;
    }
    return {};
}

Finding CheckOwnFolder(const std::string& path) {
    std::string folder = path;
    // Trailing slashes are cut so that lstat sees a link itself and does not follow it.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return Found(Fault::CannotLook, folder, nullptr, errno);
    if (S_ISLNK(st.st_mode)) {
        Finding f = Found(Fault::SymbolicLink, folder, &st);
        // The target only fills out the message; if it cannot be read, it stays empty.
        ReadLink(folder, f.target);
        return f;
    }
    if (!S_ISDIR(st.st_mode))
        return Found(Fault::NotAFolder, folder, &st);
    // Unlike a folder on the way, this one must belong to the effective user, and the sticky bit
    // does not excuse group or other write.
    if (st.st_uid != ::geteuid())
        return Found(Fault::OtherOwner, folder, &st);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Found(Fault::OthersWrite, folder, &st);
    // AT_EACCESS checks with the effective ids, matching geteuid above.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Found(Fault::NotWritable, folder, &st, errno);
    return {};
}

}  // namespace qz::safefolder
