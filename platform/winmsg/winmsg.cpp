/*
 * Carries window-style messages between Qt windows of this process and of other processes of the
 * same user, through a private runtime folder. Each process binds one datagram socket there, and
 * each MessageWindow writes a listing naming that socket and its id, so FindWindow can scan
 * listings and PostMessage, SendMessage and BroadcastMessage can address a Hwnd. Incoming
 * datagrams and same-process posts join one queue in the Process singleton, guarded by its
 * recursive mutex, which DispatchPending drains on the GUI thread. The first MessageWindow must be
 * made on that thread. Registered message numbers are shared through a locked table file.
 */
#include "platform/winmsg/winmsg.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/debuglog/debuglog.h"
#include "platform/safefolder/safefolder.h"
#include "platform/text/ascii.h"

namespace qz::wm {

// ---- wire format ------------------------------------------------------------

namespace {

// Every datagram starts with this value; ReadEndpoint drops any that does not.
constexpr std::uint32_t kMagic = 0x4D575A51;  // "QZWM"

// A post and a broadcast need no answer; a send must arrive with exactly one passed socket, on
// which the receiver writes the result.
enum Kind : std::uint32_t { kPost = 1, kSend = 2, kBroadcast = 3 };

// One datagram; a send carries the reply socket as SCM_RIGHTS beside it.
struct Wire {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint32_t target;  // window id; 0 for a broadcast
    std::uint32_t msg;
    // Sent as raw host bytes; the static_asserts below pin the layout, so sender and receiver
    // built from this struct agree byte for byte.
    std::uint64_t wParam;
    std::int64_t lParam;
};
// 32 bytes with no padding; ReadEndpoint accepts only a datagram of exactly sizeof(Wire).
static_assert(sizeof(Wire) == 32);
static_assert(offsetof(Wire, kind) == 4);
static_assert(offsetof(Wire, target) == 8);
static_assert(offsetof(Wire, msg) == 12);
static_assert(offsetof(Wire, wParam) == 16);
static_assert(offsetof(Wire, lParam) == 24);

// Show/raise/activate/iconic requests travel as a message above the 16-bit
// range, so no window procedure can mistake one for its own.
constexpr Msg kWindowOp = 0x00010001;
// The op travels in wParam and its argument, the show command, in lParam; WindowOp maps each op to
// a WindowOps call or a QWidget action.
enum Op : WParam { kOpShow = 1, kOpBringToTop = 2, kOpForeground = 3, kOpIsIconic = 4 };

// Send timeout for a datagram to another process: a full receive queue there blocks sendmsg at
// most this long, and SendDatagram turns it into 2 s and 0 µs.
constexpr int kPostTimeoutMs = 2000;

// Class and title go on one line each in a listing.
std::string Escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Inverse of Escape: a backslash followed by n or r gives the control character, followed by
// anything else gives that character; a lone trailing backslash is kept.
std::string Unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            out += s[i] == 'n' ? '\n' : s[i] == 'r' ? '\r' : s[i];
        } else {
            out += s[i];
        }
    }
    return out;
}

// The whole of an open file from its start; listings and the message table
// are small, so more than a megabyte means something else is there.
std::string ReadFd(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buf[4096];
    // The size check runs before each read, so the result may exceed one megabyte by up to one
    // buffer of 4096 bytes before the loop stops.
    while (text.size() <= (1u << 20)) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file, or any error other than an interruption, ends the read with what was
        // gathered so far.
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// False only when the open fails; O_NOFOLLOW makes a symbolic link at the last path component fail
// the open instead of being followed.
bool ReadWholeFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    out = ReadFd(fd);
    ::close(fd);
    return true;
}

// Loops because write may take less than asked; false on any error other than EINTR, or on a
// zero-length write.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A path of sizeof sun_path bytes or more is refused, so the memset zeros keep the name
// NUL-terminated.
bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Wall-clock nanoseconds, stored in listings so FindWindow can sort windows of different processes
// by creation time.
std::int64_t RealTimeNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Every entry name, "." and ".." included, or none when the folder cannot be opened; callers
// filter by prefix and suffix.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* e = ::readdir(dir))
        names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// ---- process state ----------------------------------------------------------

struct MessageWindow::State {
    // Taken from Process::nextId, which starts at 1, so no window has id 0 and a Hwnd with id 0 is
    // refused.
    std::uint32_t id = 0;
    std::string className;
    std::string title;  // guarded by the process mutex
    WindowProc proc;
    // A QPointer, so a widget deleted elsewhere reads as null and WindowOp then answers 0.
    QPointer<QWidget> widget;
    // When set, takes precedence over the widget for every window op; this file never deletes it.
    WindowOps* ops = nullptr;
    // Only windows with this set receive WM_WTSSESSION_CHANGE; CallWindow answers 0 for the rest.
    bool session = false;
    // Cleared by the destructor under the mutex; a Deliver that still holds this State then calls
    // nothing.
    bool alive = true;
    std::string listing;  // path of the listing file
};

namespace {

using WindowPtr = std::shared_ptr<MessageWindow::State>;

// One message waiting for DispatchPending; a send from another process sets replyFd, a send from
// another thread of this one sets reply, and a post or broadcast sets neither.
struct Queued {
    std::uint32_t target = 0;  // 0: every window of the process
    Msg msg = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    int replyFd = -1;                              // a send from another process
    std::shared_ptr<std::promise<LResult>> reply;  // a send from another thread
};

// Everything this process shares between threads. The mutex is recursive because functions holding
// it call Folder or ScheduleDispatch, which lock it again.
struct Process {
    std::recursive_mutex m;
    // Set after the first attempt even when it failed, so a bad folder is reported once and not
    // retried until ResetForTest.
    bool folderResolved = false;
    std::string folder;
    std::string folderError;  // why `folder` is empty
    std::string endpoint;     // own socket file name; empty until the first window
    // Random per process and part of the socket and listing names, so a later process with the
    // same pid gets different names.
    std::string token;
    // The bound datagram socket; non-negative once OpenEndpoint has run.
    int fd = -1;
    QPointer<QSocketNotifier> notifier;
    // Parent of the notifier and the theme watcher, and the context of queued dispatch calls;
    // ScheduleDispatch does nothing while it is null.
    QPointer<QObject> dispatcher;
    std::map<std::uint32_t, WindowPtr> windows;
    std::uint32_t nextId = 1;
    std::deque<Queued> queue;
    // True while a DispatchPending call is queued on the event loop, so a burst of posts schedules
    // only one.
    bool dispatchScheduled = false;
    std::map<std::string, Msg> registered;  // lower-case name -> number
    std::map<Msg, std::string> registeredNames;
    bool screenHooked = false;

    // At exit Qt is gone already: only the files are ours to clean up.
    ~Process() { Close(false); }

    // Closes reply sockets still queued, so their senders stop waiting with no answer, then the
    // endpoint socket, and removes the socket file and every window listing. Qt objects are
    // deleted only when asked, since at static destruction their parent, the application, may be
    // gone.
    void Close(bool deleteQtObjects) {
        if (deleteQtObjects) {
            delete notifier.data();
            delete dispatcher.data();
        }
        for (Queued& q : queue) {
            if (q.replyFd >= 0)
                ::close(q.replyFd);
            q.replyFd = -1;
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!endpoint.empty())
            ::unlink((folder + "/" + endpoint).c_str());
        for (auto& [id, w] : windows) {
            if (!w->listing.empty())
                ::unlink(w->listing.c_str());
        }
        windows.clear();
        endpoint.clear();
    }
};

// Function-local static: made on first use, destroyed at exit, when ~Process removes the files.
Process& P() {
    static Process p;
    return p;
}

// False before any QCoreApplication exists, and on every thread but the application's.
bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Why the runtime folder cannot be used, naming the folder at fault, its
// owner and mode, and what to do.
std::string RuntimeFolderProblem(const std::string& base, const safefolder::Finding& f) {
    using safefolder::Fault;
    const std::string elsewhere = "set XDG_RUNTIME_DIR to a private folder";
    // base is the qzwlan folder itself and f.folder the folder the finding is about; when they
    // differ the fault lies on the way to base, so the advice names that folder.
    switch (f.fault) {
        case Fault::None:
            return {};
        case Fault::OtherOwner:
            if (f.folder == base) {
                return "the runtime folder " + base + " is not a folder of this user (" +
                       f.OwnerAndMode() + "); remove it, or " + elsewhere;
            }
            return "the runtime folder " + base + " is not safe: " + f.folder + " belongs to " +
                   f.owner + " (mode " + safefolder::ModeText(f.mode) +
                   "), who could replace what is in it; " + elsewhere;
        case Fault::OthersWrite:
            if (f.folder == base) {
                return "the runtime folder " + base + " can be written by other users (" +
                       f.OwnerAndMode() + "); remove it (it holds nothing to keep) or make it " +
                       "private with \"chmod 700 " + base + "\"";
            }
            return "the runtime folder " + base + " is not safe: " + f.folder +
                   " can be written by other users (" + f.OwnerAndMode() +
                   "); make it private with \"chmod go-w " + f.folder + "\" or " + elsewhere;
        case Fault::SymbolicLink:
            return "the runtime folder " + base + " is a symbolic link (to " + f.target +
                   "); remove it with \"rm " + base + "\" (it holds nothing to keep), or " +
                   elsewhere;
        case Fault::NotWritable:
            // A read-only file system cannot be fixed with chmod, so only the move elsewhere is
            // suggested.
            if (f.error == EROFS) {
                return "the runtime folder " + base + " is on a read-only file system; " +
                       elsewhere;
            }
            return "the runtime folder " + base + " cannot be written by this user (" +
                   f.OwnerAndMode() + "); make it writable with \"chmod 700 " + base + "\"";
        case Fault::NotAFolder:
            return "the runtime folder " + base + " cannot be used: " + f.folder +
                   " is not a folder; remove it, or " + elsewhere;
        // These two get the general text with the system error below.
        case Fault::CannotLook:
        case Fault::TooManyLinks:
            break;
    }
    return "the runtime folder " + base + " cannot be used: " + f.folder + ": " +
           std::strerror(f.error) + "; " + elsewhere;
}

// The runtime folder, or empty with the reason in `why`. A folder other
// users can write, or could swap through a folder on the way to it, is
// refused rather than repaired: what they may already have put there
// (listings, sockets) would stay.
std::string ResolveFolder(std::string& why) {
    std::string parent;
    std::string base;
    // Only an absolute XDG_RUNTIME_DIR that stat reports as a directory is used; otherwise a
    // folder under /tmp named by the effective user id.
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x != nullptr && *x == '/') {
        struct stat st {};
        if (::stat(x, &st) == 0 && S_ISDIR(st.st_mode)) {
            parent = x;
            // Trailing slashes are trimmed, so "/run/x/" gives "/run/x/qzwlan" and "/" gives
            // "/qzwlan", never a double slash.
            while (parent.size() > 1 && parent.back() == '/')
                parent.pop_back();
            base = (parent == "/" ? "" : parent) + "/qzwlan";
        }
    }
    if (base.empty()) {
        parent = "/tmp";
        base = "/tmp/qzwlan-" + std::to_string(::geteuid());
    }
    // The way to the parent is checked before mkdir, so base is never created inside a folder that
    // fails the check.
    if (const safefolder::Finding f = safefolder::CheckWay(parent)) {
        why = RuntimeFolderProblem(base, f);
        return {};
    }
    // EEXIST is accepted: a folder from an earlier run is reused, and CheckOwnFolder then judges
    // it.
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create the runtime folder " + base + ": " + std::strerror(errno);
        return {};
    }
    if (const safefolder::Finding f = safefolder::CheckOwnFolder(base)) {
        why = RuntimeFolderProblem(base, f);
        return {};
    }
    // Readable by others only: made private, as it would have been made.
    struct stat st {};
    // lstat, so a link at base is never followed to chmod its target.
    if (::lstat(base.c_str(), &st) == 0 && (st.st_mode & 077) != 0 &&
        ::chmod(base.c_str(), 0700) != 0) {
        why = "cannot make the runtime folder " + base + " private: " + std::strerror(errno);
        return {};
    }
    return base;
}

// Resolves once per process and caches the folder and its error; a failure goes to stderr and the
// debug log the first time only.
std::string Folder() {
    Process& p = P();
    std::lock_guard lk(p.m);
    if (!p.folderResolved) {
        p.folder = ResolveFolder(p.folderError);
        p.folderResolved = true;
        if (p.folder.empty()) {
            DebugLog("winmsg: " + p.folderError);
            std::fprintf(stderr, "qzwlan: %s\n", p.folderError.c_str());
        }
    }
    return p.folder;
}

// Sixteen hex digits from two unsigned draws of random_device, which fit the 20-byte buffer with
// its NUL.
std::string NewToken() {
    std::random_device rd;
    char text[20];
    std::snprintf(text, sizeof text, "%08x%08x", rd(), rd());
    return text;
}

// A listing names the window's endpoint and id, when it was made, class, title.
struct Listing {
    std::string endpoint;
    std::uint32_t id = 0;
    std::int64_t created = 0;
    std::string className;
    std::string title;
};

// Reads "key value" lines in any order, skips unknown keys and lets a later line override an
// earlier one. A listing lacking endpoint, id, class or title, with id 0, or with an endpoint
// holding a slash is refused, so an endpoint stays a plain name in the folder; created may be
// missing and stays 0.
std::optional<Listing> ParseListing(const std::string& text) {
    Listing l;
    bool haveEndpoint = false, haveId = false, haveClass = false, haveTitle = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        // Past the newline; on a last line without one, pos becomes size plus one and the loop
        // ends.
        pos = end + 1;
        std::size_t sp = line.find(' ');
        std::string_view key = line.substr(0, sp);
        // A line with no space has an empty value, so a bare "class" gives an empty class name
        // that still counts as present.
        std::string_view value = sp == std::string_view::npos ? "" : line.substr(sp + 1);
        if (key == "endpoint") {
            l.endpoint = std::string(value);
            haveEndpoint = !value.empty() && value.find('/') == std::string_view::npos;
        } else if (key == "id") {
            // strtoul stops at the first non-digit; text that is no number gives 0 and so no id.
            l.id =
                static_cast<std::uint32_t>(std::strtoul(std::string(value).c_str(), nullptr, 10));
            haveId = l.id != 0;
        } else if (key == "created") {
            l.created = std::strtoll(std::string(value).c_str(), nullptr, 10);
        } else if (key == "class") {
            l.className = Unescape(value);
            haveClass = true;
        } else if (key == "title") {
            l.title = Unescape(value);
            haveTitle = true;
        }
    }
    if (!haveEndpoint || !haveId || !haveClass || !haveTitle)
        return std::nullopt;
    return l;
}

// Failures are silent: a window whose listing cannot be written still gets its messages in this
// process, but FindWindow cannot find it.
void WriteListing(const WindowPtr& w, const std::string& endpoint, std::int64_t created) {
    std::string text = "endpoint " + endpoint + "\nid " + std::to_string(w->id) + "\ncreated " +
                       std::to_string(created) + "\nclass " + Escape(w->className) + "\ntitle " +
                       Escape(w->title) + "\n";
    // Write beside and rename, so a reader never sees half a listing.
    std::string tmp = w->listing + ".tmp";
    // The temporary is private, and a link already at its name makes the open fail.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    bool ok = WriteAll(fd, text);
    ::close(fd);
    // rename swaps in the new listing in one step; on any failure the temporary is removed and the
    // previous listing, if any, stays.
    if (!ok || ::rename(tmp.c_str(), w->listing.c_str()) != 0)
        ::unlink(tmp.c_str());
}

// Sends one datagram to another process's endpoint. 0, or the errno.
int SendDatagram(const std::string& folder, const std::string& endpoint, const Wire& wire,
                 int passFd) {
    sockaddr_un addr{};
    if (!MakeAddress(folder + "/" + endpoint, addr))
        return ENAMETOOLONG;
    // A fresh unbound socket per datagram; the receiver needs no sender address, only the Wire and
    // any passed descriptor.
    int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return errno;
    // With the 2000 ms constant this is 2 s and 0 µs; a send to a full peer queue then fails with
    // EAGAIN rather than blocking without end.
    timeval tv{kPostTimeoutMs / 1000, (kPostTimeoutMs % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    iovec iov{const_cast<Wire*>(&wire), sizeof wire};
    msghdr mh{};
    mh.msg_name = &addr;
    mh.msg_namelen = sizeof addr;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    // Room for one descriptor; the control block is attached only when passFd is given.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passFd >= 0) {
        std::memset(control, 0, sizeof control);
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    int err = 0;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. The errno returned, such as
    // ECONNREFUSED or ENOENT for a dead endpoint, is what BroadcastMessage uses to clean up.
    while (::sendmsg(s, &mh, MSG_NOSIGNAL) < 0) {
        if (errno == EINTR)
            continue;
        err = errno;
        break;
    }
    ::close(s);
    return err;
}

// Probes by connecting a datagram socket: ECONNREFUSED means the file exists with nobody bound,
// ENOENT that it is gone. Any other error counts as alive, so nothing is deleted on doubt; a path
// too long counts as dead.
bool EndpointAlive(const std::string& folder, const std::string& endpoint) {
    sockaddr_un addr{};
    if (!MakeAddress(folder + "/" + endpoint, addr))
        return false;
    int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return true;  // cannot tell: do not remove anything
    int rc = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = errno;
    ::close(s);
    return rc == 0 || (err != ECONNREFUSED && err != ENOENT);
}

// A process that died leaves its socket and listings behind; remove them.
void RemoveEndpointFiles(const std::string& folder, const std::string& endpoint) {
    // "p-<pid>-<token>.sock" lists its windows as "w-<pid>-<token>-<id>.win".
    if (endpoint.size() < 8 || endpoint.rfind("p-", 0) != 0 || !EndsWith(endpoint, ".sock")) {
        return;
    }
    // Strips "p-" and ".sock": "p-12-ab.sock" gives the stem "12-ab", and the listings removed are
    // those named "w-12-ab-" followed by an id and ".win".
    std::string stem = endpoint.substr(2, endpoint.size() - 7);
    std::string prefix = "w-" + stem + "-";
    for (const std::string& name : ListFolder(folder)) {
        if (name.rfind(prefix, 0) == 0 && EndsWith(name, ".win")) {
            ::unlink((folder + "/" + name).c_str());
        }
    }
    ::unlink((folder + "/" + endpoint).c_str());
}

// Killed instances leave their sockets and listings behind; each start
// clears them so that they do not pile up until some broadcast finds them.
// A listing is written after its socket is bound, so one without a socket
// belongs to a process that is gone (or to a write it did not finish).
void RemoveStaleEndpoints(const std::string& folder) {
    const std::vector<std::string> names = ListFolder(folder);
    // First pass: dead sockets go, each with its listings.
    for (const std::string& name : names) {
        if (name.rfind("p-", 0) == 0 && EndsWith(name, ".sock") && !EndpointAlive(folder, name))
            RemoveEndpointFiles(folder, name);
    }
    for (const std::string& name : names) {
        std::string_view stem = name;
        if (stem.rfind("w-", 0) != 0)
            continue;
        // A temporary left by WriteListing is judged like the listing it was for.
        if (EndsWith(stem, ".tmp"))
            stem.remove_suffix(4);
        if (!EndsWith(stem, ".win"))
            continue;
        // Drops "w-" and ".win": "w-12-ab-3.win" gives "12-ab-3", and the last dash splits off the
        // window id, leaving "12-ab" for the socket name.
        stem = stem.substr(2, stem.size() - 6);  // "<pid>-<token>-<id>"
        const std::size_t dash = stem.rfind('-');
        if (dash == std::string_view::npos)
            continue;
        struct stat st {};
        const std::string socket = folder + "/p-" + std::string(stem.substr(0, dash)) + ".sock";
        // Removed only when the socket file is surely absent; any other lstat error leaves the
        // listing.
        if (::lstat(socket.c_str(), &st) != 0 && errno == ENOENT)
            ::unlink((folder + "/" + name).c_str());
    }
}

// The shared pointer keeps the State alive for the caller even if the window is destroyed
// meanwhile.
WindowPtr LocalWindow(std::uint32_t id) {
    Process& p = P();
    std::lock_guard lk(p.m);
    auto it = p.windows.find(id);
    return it == p.windows.end() ? nullptr : it->second;
}

// Before the first window the endpoint is empty, so no handle counts as own.
bool IsOwnEndpoint(const Hwnd& w) {
    Process& p = P();
    std::lock_guard lk(p.m);
    return !p.endpoint.empty() && w.endpoint == p.endpoint;
}

// Called only through CallWindow, which runs on the GUI thread. WindowOps, when set, answers every
// op and the widget is left untouched; without it a null widget answers 0.
LResult WindowOp(MessageWindow::State& w, WParam op, LParam arg) {
    QWidget* widget = w.widget.data();
    // Indexed by op; index 0 and anything above 4 have no name.
    static const char* const kNames[] = {"", "show", "bring to top", "set foreground", "is iconic"};
    DebugLog("winmsg: window " + w.className + ": " + (op <= 4 ? kNames[op] : "?") +
             (op == kOpShow ? " " + std::to_string(arg) : std::string()));
    if (WindowOps* ops = w.ops) {
        switch (op) {
            case kOpShow:
                ops->Show(static_cast<int>(arg));
                return 1;
            case kOpBringToTop:
                ops->BringToTop();
                return 1;
            case kOpForeground:
                ops->SetForeground();
                return 1;
            case kOpIsIconic:
                return ops->IsIconic() ? 1 : 0;
            default:
                return 0;
        }
    }
    if (widget == nullptr)
        return 0;
    switch (op) {
        case kOpShow:
            // SW_RESTORE changes a minimized or maximized widget to normal and otherwise just
            // shows it; any command not listed just shows.
            switch (static_cast<int>(arg)) {
                case SW_HIDE:
                    widget->hide();
                    break;
                case SW_SHOWMINIMIZED:
                case SW_MINIMIZE:
                    widget->showMinimized();
                    break;
                case SW_SHOWNORMAL:
                    widget->showNormal();
                    break;
                case SW_RESTORE:
                    if (widget->isMinimized() || widget->isMaximized()) {
                        widget->showNormal();
                    } else {
                        widget->show();
                    }
                    break;
                default:
                    widget->show();
                    break;
            }
            return 1;
        case kOpBringToTop:
            // A hidden widget is not raised, yet the request still answers 1.
            if (widget->isVisible())
                widget->raise();
            return 1;
        case kOpForeground:
            RaiseAndActivate(widget);
            return 1;
        case kOpIsIconic:
            return widget->isMinimized() ? 1 : 0;
        default:
            return 0;
    }
}

// Window ops never reach the procedure; WM_WTSSESSION_CHANGE reaches only windows that asked for
// it; a destroyed or procedure-less window answers 0.
LResult CallWindow(const WindowPtr& w, Msg msg, WParam wParam, LParam lParam) {
    if (!w->alive)
        return 0;
    if (msg == kWindowOp) {
        LParam arg = lParam;
        return WindowOp(*w, wParam, arg);
    }
    if (msg == WM_WTSSESSION_CHANGE && !w->session)
        return 0;
    if (!w->proc)
        return 0;
    WindowProc proc = w->proc;  // the procedure may replace itself
    return proc(msg, wParam, lParam);
}

// Writes the result as 8 bytes and closes. MSG_DONTWAIT keeps a sender that stopped reading from
// stalling the GUI thread, and a failed write is retried only on EINTR.
void ReplyToSender(int fd, LResult result) {
    if (fd < 0)
        return;
    std::int64_t value = result;
    while (::send(fd, &value, sizeof value, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

// Targets are copied under the mutex and called without it, so a procedure may create or destroy
// windows or post. A broadcast calls every window in id order and keeps the last result; a send
// from another process to a window gone meanwhile gets its socket closed unanswered, while an
// in-process send gets 0.
void Deliver(Queued& q) {
    std::vector<WindowPtr> targets;
    {
        Process& p = P();
        std::lock_guard lk(p.m);
        if (q.target == 0) {
            for (auto& [id, w] : p.windows)
                targets.push_back(w);
        } else if (auto it = p.windows.find(q.target); it != p.windows.end()) {
            targets.push_back(it->second);
        }
    }
    LResult result = 0;
    for (const WindowPtr& w : targets)
        result = CallWindow(w, q.msg, q.wParam, q.lParam);
    if (q.replyFd >= 0) {
        if (targets.empty()) {
            ::close(q.replyFd);  // the sender learns the window is gone
        } else {
            ReplyToSender(q.replyFd, result);
        }
        q.replyFd = -1;
    }
    if (q.reply)
        q.reply->set_value(result);
}

// Queues one DispatchPending call on the GUI thread through the dispatcher; before OpenEndpoint
// has made the dispatcher, messages simply wait in the queue.
void ScheduleDispatch() {
    Process& p = P();
    std::lock_guard lk(p.m);
    if (p.dispatchScheduled || p.dispatcher.isNull())
        return;
    p.dispatchScheduled = true;
    QMetaObject::invokeMethod(
        p.dispatcher.data(), [] { DispatchPending(); }, Qt::QueuedConnection);
}

// Callable from any thread: the mutex guards the queue and the dispatch itself runs on the GUI
// thread.
void Enqueue(Queued q) {
    {
        Process& p = P();
        std::lock_guard lk(p.m);
        p.queue.push_back(std::move(q));
    }
    ScheduleDispatch();
}

// Moves every datagram waiting on the endpoint into the queue, in order.
void ReadEndpoint() {
    Process& p = P();
    int fd;
    {
        std::lock_guard lk(p.m);
        fd = p.fd;
    }
    if (fd < 0)
        return;
    for (;;) {
        Wire wire{};
        iovec iov{&wire, sizeof wire};
        // Room for four descriptors, so a datagram with a few extra still arrives whole and they
        // can be closed; more than that sets MSG_CTRUNC and it is dropped.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        // Non-blocking, so the loop ends once nothing waits; MSG_CMSG_CLOEXEC keeps passed sockets
        // out of child processes.
        ssize_t n = ::recvmsg(fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error also stops reading until the notifier fires again.
        if (n < 0)
            break;
        std::vector<int> fds;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int passed;
                    std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                    fds.push_back(passed);
                }
            }
        }
        // Exact size, nothing truncated, the magic, a known kind, exactly one socket for a send,
        // and target 0 exactly for a broadcast; a post or send to id 0 fails the last test.
        const bool valid = n == static_cast<ssize_t>(sizeof wire) &&
                           (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && wire.magic == kMagic &&
                           (wire.kind == kPost || wire.kind == kBroadcast ||
                            (wire.kind == kSend && fds.size() == 1)) &&
                           (wire.kind == kBroadcast) == (wire.target == 0);
        // Every descriptor of a dropped datagram is closed so none stays open.
        if (!valid) {
            DebugLog("winmsg: dropped a malformed datagram");
            for (int f : fds)
                ::close(f);
            continue;
        }
        Queued q;
        q.target = wire.target;
        q.msg = wire.msg;
        q.wParam = wire.wParam;
        q.lParam = wire.lParam;
        if (wire.kind == kSend) {
            q.replyFd = fds[0];
        } else {
            for (int f : fds)
                ::close(f);
        }
        // Queued without scheduling: the notifier's handler runs DispatchPending right after
        // reading.
        std::lock_guard lk(p.m);
        p.queue.push_back(std::move(q));
    }
}

// A change of the desktop's theme or of the application palette arrives as
// one WM_THEMECHANGED per turn of the event loop (Qt tells every window).
class ThemeWatcher : public QObject {
public:
    using QObject::QObject;
    // Installed on the application object, so it sees every theme or palette change; pending_
    // folds all of them before the next turn of the loop into one broadcast to this process's
    // windows. The event itself is passed on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if ((t == QEvent::ThemeChange || t == QEvent::ApplicationPaletteChange) && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                BroadcastMessage(WM_THEMECHANGED, 0, 0, BroadcastScope::Process);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool pending_ = false;
};

// Screen changes of the real display arrive as WM_DISPLAYCHANGE.
void HookScreens() {
    // Runs at most once per process, from OpenEndpoint, and only for a QGuiApplication.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    Process& p = P();
    if (gui == nullptr || p.screenHooked)
        return;
    p.screenHooked = true;
    auto announce = [] {
        QScreen* s = QGuiApplication::primaryScreen();
        if (s == nullptr)
            return;
        const QRect r = s->geometry();
        // wParam is the colour depth; lParam packs width in the low 16 bits and height in the high
        // 16, so 1920 by 1080 gives 0x04380780.
        BroadcastMessage(WM_DISPLAYCHANGE, static_cast<WParam>(s->depth()),
                         (r.width() & 0xFFFF) | ((r.height() & 0xFFFF) << 16),
                         BroadcastScope::Process);
    };
    auto hookScreen = [announce](QScreen* s) {
        // The dispatcher is the context of each connection, so deleting it in ResetForTest
        // disconnects them all.
        QObject::connect(s, &QScreen::geometryChanged, P().dispatcher.data(), announce);
    };
    for (QScreen* s : QGuiApplication::screens())
        hookScreen(s);
    // A screen added later is hooked too and announced at once.
    QObject::connect(gui, &QGuiApplication::screenAdded, p.dispatcher.data(),
                     [announce, hookScreen](QScreen* s) {
                         hookScreen(s);
                         announce();
                     });
    QObject::connect(gui, &QGuiApplication::screenRemoved, p.dispatcher.data(), announce);
    QObject::connect(gui, &QGuiApplication::primaryScreenChanged, p.dispatcher.data(), announce);
    gui->installEventFilter(new ThemeWatcher(p.dispatcher.data()));
}

// Binds the process's endpoint; needs the GUI thread.
void OpenEndpoint() {
    Process& p = P();
    std::lock_guard lk(p.m);
    // Once per process: later windows reuse the socket.
    if (p.fd >= 0)
        return;
    // The Qt objects made below must live on the application's thread, and the notifier needs its
    // event loop.
    if (!OnGuiThread()) {
        throw std::logic_error("message windows need a QCoreApplication and its thread");
    }
    const std::string folder = Folder();
    if (folder.empty()) {
        throw std::runtime_error(p.folderError.empty()
                                     ? std::string("no usable runtime folder for window messages")
                                     : p.folderError);
    }
    // Runs before binding, so this process's own new files are never judged stale.
    RemoveStaleEndpoints(folder);
    p.token = NewToken();
    const std::string name = "p-" + std::to_string(::getpid()) + "-" + p.token + ".sock";
    sockaddr_un addr{};
    if (!MakeAddress(folder + "/" + name, addr)) {
        throw std::runtime_error("runtime folder path too long: " + folder);
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    ::unlink(addr.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd);
        throw std::runtime_error("cannot bind " + folder + "/" + name + ": " + std::strerror(err));
    }
    p.fd = fd;
    p.endpoint = name;
    // Parented to the application, so Qt deletes the dispatcher and its children along with it.
    p.dispatcher = new QObject(QCoreApplication::instance());
    p.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, p.dispatcher.data());
    // Each readiness reads every waiting datagram and then delivers the whole queue on the GUI
    // thread.
    QObject::connect(p.notifier.data(), &QSocketNotifier::activated, p.dispatcher.data(), [] {
        ReadEndpoint();
        DispatchPending();
    });
    HookScreens();
}

}  // namespace

// ---- MessageWindow ----------------------------------------------------------

MessageWindow::MessageWindow(std::string className, std::string title, WindowProc proc)
    : state_(std::make_shared<State>()) {
    // Throws when there is no usable runtime folder or this is not the GUI thread, before the
    // window is registered.
    OpenEndpoint();
    Process& p = P();
    std::lock_guard lk(p.m);
    // Ids only grow; ResetForTest leaves nextId as it is, so an id is not given out twice in this
    // process.
    state_->id = p.nextId++;
    state_->className = std::move(className);
    state_->title = std::move(title);
    state_->proc = std::move(proc);
    // "w-<pid>-<token>-<id>.win" matches the socket "p-<pid>-<token>.sock", which is how
    // RemoveEndpointFiles and RemoveStaleEndpoints find a window's listing.
    state_->listing = p.folder + "/w-" + std::to_string(::getpid()) + "-" + p.token + "-" +
                      std::to_string(state_->id) + ".win";
    // Registered before the listing is written, so a message sent as soon as another process finds
    // the listing has a window to reach.
    p.windows[state_->id] = state_;
    WriteListing(state_, p.endpoint, RealTimeNs());
}

MessageWindow::~MessageWindow() {
    // Its procedure hears of it while the window still stands; a subclass
    // may put the procedure it replaced back meanwhile.
    if (WindowProc proc = state_->proc) {
        try {
            proc(WM_DESTROY, 0, 0);
        } catch (const std::exception& e) {
            DebugLog(std::string("winmsg: WM_DESTROY handler failed: ") + e.what());
        }
    }
    Process& p = P();
    std::lock_guard lk(p.m);
    // After this a Deliver holding the State calls nothing, and once the listing is unlinked
    // FindWindow stops returning the window.
    state_->alive = false;
    p.windows.erase(state_->id);
    ::unlink(state_->listing.c_str());
}

// Endpoint plus id is all another process needs to address this window.
Hwnd MessageWindow::Handle() const {
    Process& p = P();
    std::lock_guard lk(p.m);
    return Hwnd{p.endpoint, state_->id};
}

const std::string& MessageWindow::ClassName() const {
    return state_->className;
}

std::string MessageWindow::Title() const {
    std::lock_guard lk(P().m);
    return state_->title;
}

// Keeps the creation time of the current listing, so a retitled window keeps its place in
// FindWindow's newest-first order; an unreadable listing takes the current time.
void MessageWindow::SetTitle(std::string title) {
    Process& p = P();
    std::lock_guard lk(p.m);
    state_->title = std::move(title);
    std::string text;
    std::int64_t created = RealTimeNs();
    if (ReadWholeFile(state_->listing, text)) {
        if (auto l = ParseListing(text))
            created = l->created;
    }
    WriteListing(state_, p.endpoint, created);
}

// CallWindow and the destructor copy the procedure before calling it, so it may replace itself
// while running.
void MessageWindow::SetProc(WindowProc proc) {
    state_->proc = std::move(proc);
}

WindowProc MessageWindow::Proc() const {
    return state_->proc;
}

// Held as a QPointer: not owned, and it may be deleted before the window.
void MessageWindow::SetWidget(QWidget* widget) {
    state_->widget = widget;
}

void MessageWindow::SetWindowOps(WindowOps* ops) {
    state_->ops = ops;
}

void MessageWindow::SetSessionNotification(bool on) {
    state_->session = on;
}

// ---- free functions ---------------------------------------------------------

void RaiseAndActivate(QWidget* widget) {
    // Hidden or null widgets are left alone.
    if (widget == nullptr || !widget->isVisible())
        return;
    widget->raise();
    widget->activateWindow();
}

std::string RuntimeFolder() {
    return Folder();
}

std::string RuntimeFolderError() {
    // Called first so the error is set even when nothing had resolved the folder yet.
    Folder();
    Process& p = P();
    std::lock_guard lk(p.m);
    return p.folderError;
}

// Scans every listing, matching class and title ASCII case-insensitively where given, nullopt
// matching any, and tries the newest first. An own listing counts only while that window is
// registered; another process's counts while its socket answers, and a dead one has its files
// removed before older matches are tried.
Hwnd FindWindow(std::optional<std::string_view> className, std::optional<std::string_view> title) {
    const std::string folder = Folder();
    if (folder.empty())
        return {};
    std::vector<Listing> matches;
    for (const std::string& name : ListFolder(folder)) {
        if (name.rfind("w-", 0) != 0 || !EndsWith(name, ".win"))
            continue;
        std::string text;
        if (!ReadWholeFile(folder + "/" + name, text))
            continue;
        auto l = ParseListing(text);
        if (!l)
            continue;
        if (className && !SameTextAscii(*className, l->className))
            continue;
        if (title && !SameTextAscii(*title, l->title))
            continue;
        matches.push_back(std::move(*l));
    }
    // Newest first by creation time: of two instances with the same class, the one started last is
    // found.
    std::sort(matches.begin(), matches.end(),
              [](const Listing& a, const Listing& b) { return a.created > b.created; });
    for (const Listing& l : matches) {
        Hwnd h{l.endpoint, l.id};
        if (IsOwnEndpoint(h)) {
            if (LocalWindow(l.id))
                return h;
            continue;
        }
        if (EndpointAlive(folder, l.endpoint))
            return h;
        RemoveEndpointFiles(folder, l.endpoint);
    }
    return {};
}

bool IsWindow(const Hwnd& window) {
    // Same rule as post and send: an endpoint is a file name in our folder.
    if (!window || window.endpoint.find('/') != std::string::npos)
        return false;
    if (IsOwnEndpoint(window))
        return LocalWindow(window.id) != nullptr;
    const std::string folder = Folder();
    if (folder.empty() || !EndpointAlive(folder, window.endpoint))
        return false;
    std::string text;
    // The listing goes when the window goes.
    if (window.endpoint.size() < 8)
        return false;
    // Same stem as RemoveEndpointFiles: "p-12-ab.sock" with id 3 gives "w-12-ab-3.win", and the
    // window counts only while that listing can be opened.
    const std::string stem = window.endpoint.substr(2, window.endpoint.size() - 7);
    return ReadWholeFile(folder + "/w-" + stem + "-" + std::to_string(window.id) + ".win", text);
}

// In this process the message waits in the queue for the GUI thread; elsewhere true means the
// other socket accepted the datagram, not that a procedure ran.
bool PostMessage(const Hwnd& window, Msg msg, WParam wParam, LParam lParam) {
    if (!window || window.id == 0 || window.endpoint.find('/') != std::string::npos)
        return false;
    if (IsOwnEndpoint(window)) {
        if (!LocalWindow(window.id))
            return false;
        Enqueue(Queued{window.id, msg, wParam, lParam, -1, nullptr});
        return true;
    }
    const std::string folder = Folder();
    if (folder.empty())
        return false;
    Wire wire{kMagic, kPost, window.id, msg, wParam, lParam};
    return SendDatagram(folder, window.endpoint, wire, -1) == 0;
}

// On the owning GUI thread the procedure runs at once; from another thread of that process it is
// queued with a promise and waited for; to another process one end of a socket pair goes along and
// the answer is read from the other. nullopt means no window, a timeout or no answer.
std::optional<LResult> SendMessage(const Hwnd& window, Msg msg, WParam wParam, LParam lParam,
                                   int timeoutMs) {
    if (!window || window.id == 0 || window.endpoint.find('/') != std::string::npos) {
        return std::nullopt;
    }
    if (IsOwnEndpoint(window)) {
        WindowPtr w = LocalWindow(window.id);
        if (!w)
            return std::nullopt;
        // Calling directly avoids waiting on a queue that only this thread drains.
        if (OnGuiThread())
            return CallWindow(w, msg, wParam, lParam);
        auto reply = std::make_shared<std::promise<LResult>>();
        auto result = reply->get_future();
        Enqueue(Queued{window.id, msg, wParam, lParam, -1, reply});
        // On timeout the queued entry stays and its promise is fulfilled later with nobody reading
        // it.
        if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
            return std::nullopt;
        }
        return result.get();
    }
    const std::string folder = Folder();
    if (folder.empty())
        return std::nullopt;
    int sv[2];
    // SOCK_SEQPACKET keeps the 8-byte answer one message; when the receiver closes without
    // answering, poll wakes and recv returns 0, giving nullopt.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return std::nullopt;
    Wire wire{kMagic, kSend, window.id, msg, wParam, lParam};
    int err = SendDatagram(folder, window.endpoint, wire, sv[1]);
    ::close(sv[1]);
    if (err != 0) {
        ::close(sv[0]);
        return std::nullopt;
    }
    pollfd pfd{sv[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<LResult> answer;
    for (;;) {
        // Time left is recomputed after each EINTR, so interruptions do not extend the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Only a negative remainder stops; with 0 left, poll still checks once without waiting.
        if (left < 0)
            break;
        int rc = ::poll(&pfd, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        std::int64_t value = 0;
        ssize_t n = ::recv(sv[0], &value, sizeof value, 0);
        if (n == static_cast<ssize_t>(sizeof value))
            answer = value;
        break;
    }
    ::close(sv[0]);
    return answer;
}

// Own windows get the message through the queue, not at once, and only once this process has an
// endpoint; with BroadcastScope::Process no other process hears it.
void BroadcastMessage(Msg msg, WParam wParam, LParam lParam, BroadcastScope scope) {
    bool haveOwn;
    std::string own;
    {
        Process& p = P();
        std::lock_guard lk(p.m);
        own = p.endpoint;
        haveOwn = !own.empty();
    }
    if (haveOwn)
        Enqueue(Queued{0, msg, wParam, lParam, -1, nullptr});
    if (scope == BroadcastScope::Process)
        return;
    const std::string folder = Folder();
    if (folder.empty())
        return;
    Wire wire{kMagic, kBroadcast, 0, msg, wParam, lParam};
    // Every endpoint but our own; those that refuse or have vanished are removed with their
    // listings.
    for (const std::string& name : ListFolder(folder)) {
        if (name.rfind("p-", 0) != 0 || !EndsWith(name, ".sock") || name == own)
            continue;
        int err = SendDatagram(folder, name, wire, -1);
        if (err == ECONNREFUSED || err == ENOENT)
            RemoveEndpointFiles(folder, name);
    }
}

// Posted, so true only means the request reached the queue or the other socket.
bool ShowWindow(const Hwnd& window, int command) {
    return PostMessage(window, kWindowOp, kOpShow, command);
}

bool BringWindowToTop(const Hwnd& window) {
    return PostMessage(window, kWindowOp, kOpBringToTop);
}

bool SetForegroundWindow(const Hwnd& window) {
    return PostMessage(window, kWindowOp, kOpForeground);
}

// The one window op that needs an answer, so it is a send with a 2000 ms limit; no answer counts
// as not iconic.
bool IsIconic(const Hwnd& window) {
    auto r = SendMessage(window, kWindowOp, kOpIsIconic, 0, 2000);
    return r && *r != 0;
}

// Off the GUI thread it only schedules itself. Each message is taken under the mutex and delivered
// without it, so handlers may post, send or destroy windows.
void DispatchPending() {
    if (!OnGuiThread()) {
        ScheduleDispatch();
        return;
    }
    Process& p = P();
    for (;;) {
        Queued q;
        {
            std::lock_guard lk(p.m);
            if (p.queue.empty()) {
                // Cleared under the same lock as the empty check, so an Enqueue after this point
                // schedules a new call.
                p.dispatchScheduled = false;
                return;
            }
            q = std::move(p.queue.front());
            p.queue.pop_front();
            // The handler may wait; what is queued behind it then runs
            // nested, from the event loop inside that wait.
            if (!p.queue.empty())
                ScheduleDispatch();
        }
        Deliver(q);
    }
}

// ---- registered messages ----------------------------------------------------

namespace {

struct TableEntry {
    Msg number;
    std::string name;
};

// "C0A1 Name" per line.
std::vector<TableEntry> ParseTable(const std::string& text) {
    std::vector<TableEntry> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;  // an unfinished last line is not an entry
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Four hex digits, a space and a name of at least one character.
        if (line.size() < 6 || line[4] != ' ')
            continue;
        unsigned n = 0;
        auto [stop, ec] = std::from_chars(line.data(), line.data() + 4, n, 16);
        // Numbers outside the registered range are skipped, so a stray line cannot claim a number
        // outside it.
        if (ec != std::errc() || stop != line.data() + 4 || n < kFirstRegisteredMessage ||
            n > kLastRegisteredMessage) {
            continue;
        }
        out.push_back({static_cast<Msg>(n), line.substr(5)});
    }
    return out;
}

// Opens or creates the shared table and blocks until flock grants the lock: LOCK_EX for writers,
// LOCK_SH for readers, both released on close.
int OpenTable(int lockOp) {
    const std::string folder = Folder();
    if (folder.empty())
        return -1;
    int fd =
        ::open((folder + "/messages").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    while (::flock(fd, lockOp) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Caches both directions: the lower-case name for look-up, the original spelling for
// RegisteredMessageName.
void Remember(const TableEntry& e) {
    Process& p = P();
    std::lock_guard lk(p.m);
    p.registered[AsciiLower(e.name)] = e.number;
    p.registeredNames[e.number] = e.name;
}

}  // namespace

// Names match ASCII case-insensitively, and one name gives one number in every process using the
// folder, because look-up and append happen under one exclusive lock. 0 means an invalid name, no
// table, a full range or a failed write.
Msg RegisterWindowMessage(std::string_view name) {
    if (name.empty() || name.size() > 255 ||
        name.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        return 0;
    }
    const std::string key = AsciiLower(name);
    {
        Process& p = P();
        std::lock_guard lk(p.m);
        if (auto it = p.registered.find(key); it != p.registered.end())
            return it->second;
    }
    int fd = OpenTable(LOCK_EX);
    if (fd < 0)
        return 0;
    std::string text = ReadFd(fd);
    std::vector<TableEntry> table = ParseTable(text);
    Msg number = 0;
    // Starts below the range, so the first name ever registered gets kFirstRegisteredMessage.
    Msg highest = kFirstRegisteredMessage - 1;
    for (const TableEntry& e : table) {
        highest = std::max(highest, e.number);
        // The loop stops at the first match; highest is then incomplete but unused, since a new
        // number is made only when no entry matched and every entry was seen.
        if (AsciiLower(e.name) == key) {
            number = e.number;
            Remember(e);
            break;
        }
    }
    // A new number is one past the highest in the table, so numbers are never reused; once the
    // range is used up the name gets 0.
    if (number == 0 && highest < kLastRegisteredMessage) {
        number = highest + 1;
        char head[8];
        std::snprintf(head, sizeof head, "%04X ", number);
        // A torn last line from a writer that died is cut off first.
        std::string entry = head + std::string(name) + "\n";
        if (!text.empty() && text.back() != '\n')
            entry = "\n" + entry;
        ::lseek(fd, 0, SEEK_END);
        if (WriteAll(fd, entry)) {
            Remember({number, std::string(name)});
        } else {
            // A failed write caches nothing, so the next call reads the table again.
            number = 0;
        }
    }
    ::close(fd);
    return number;
}

std::optional<std::string> RegisteredMessageName(Msg msg) {
    if (msg < kFirstRegisteredMessage || msg > kLastRegisteredMessage)
        return std::nullopt;
    {
        Process& p = P();
        std::lock_guard lk(p.m);
        if (auto it = p.registeredNames.find(msg); it != p.registeredNames.end())
            return it->second;
    }
    // A cache miss reads the whole table under a shared lock and caches every entry, so names
    // registered by other processes are all learned in one read.
    int fd = OpenTable(LOCK_SH);
    if (fd < 0)
        return std::nullopt;
    std::vector<TableEntry> table = ParseTable(ReadFd(fd));
    ::close(fd);
    std::optional<std::string> found;
    for (const TableEntry& e : table) {
        Remember(e);
        if (e.number == msg)
            found = e.name;
    }
    return found;
}

// ---- single instance --------------------------------------------------------

InstanceLock::~InstanceLock() {
    // Closing the descriptor drops the flock.
    if (fd_ >= 0)
        ::close(fd_);
}

// Non-blocking: a lock held by another process, or any error, gives nullptr; the lock lasts while
// the returned object keeps the file open.
std::unique_ptr<InstanceLock> InstanceLock::TryTake(std::string_view name) {
    const std::string folder = Folder();
    if (folder.empty())
        return nullptr;
    std::string file(name);
    // Slashes and NULs become underscores so the name stays one file in the runtime folder.
    for (char& c : file) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    const std::string path = folder + "/" + file + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

// ---- tests ------------------------------------------------------------------

void ResetForTest() {
    // Unlike the exit path, deletes the Qt objects too, and forgets the folder and registered
    // names so the next use resolves and reads everything afresh.
    Process& p = P();
    std::lock_guard lk(p.m);
    p.Close(true);
    // Close has already closed the reply sockets of queued sends, so clearing the queue leaves
    // none open.
    p.queue.clear();
    p.dispatchScheduled = false;
    p.folderResolved = false;
    p.folder.clear();
    p.folderError.clear();
    p.registered.clear();
    p.registeredNames.clear();
    p.screenHooked = false;
}

}  // namespace qz::wm
