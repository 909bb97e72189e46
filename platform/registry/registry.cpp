#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/debuglog/debuglog.h"
#include "platform/safefolder/safefolder.h"
#include "platform/text/ascii.h"

namespace qz::reg {
namespace {

// Another process (the utility or qzreg) may hold the write lock this long.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;
constexpr std::int64_t kRootId = 1;

thread_local std::string t_lastError;
// Inside a ServiceScope: writes are made as a system service.
thread_local int t_serviceScopes = 0;

// Once, before the first connection: no block of page-cache lines reserved
// (and written through) up front for each connection; a hive of a few pages
// takes its lines one by one.
int OpenDatabase(const std::string& path, sqlite3** db, int flags) {
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
    return sqlite3_open_v2(path.c_str(), db, flags, nullptr);
}

long Fail(long code, std::string text) {
    // Misses are ordinary answers; only trouble with the store is logged.
    if (code == ERROR_REGISTRY_CORRUPT || code == ERROR_REGISTRY_IO_FAILED) {
        DebugLog(text);
    }
    t_lastError = std::move(text);
    return code;
}

// The registry's own limits, in bytes here: they also bound what one call
// can make the store write, since every key row holds its whole path.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr std::size_t kMaxDepth = 512;

// Names hold no control characters but tab.
bool PlainName(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

// Splits a key path into its parts; leading and trailing backslashes are
// ignored. An empty part in the middle, a part too long or not plain, and a
// path too deep are errors.
bool SplitPath(std::string_view path, std::vector<std::string_view>& parts) {
    parts.clear();
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    while (!path.empty()) {
        const auto bs = path.find('\\');
        const auto part = path.substr(0, bs);
        if (part.empty() || part.size() > kMaxKeyName || !PlainName(part) ||
            parts.size() == kMaxDepth) {
            return false;
        }
        parts.push_back(part);
        if (bs == std::string_view::npos)
            break;
        path.remove_prefix(bs + 1);
    }
    return true;
}

std::string Join(const std::vector<std::string_view>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += '\\';
        out += p;
    }
    return out;
}

const char* HiveName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string ResolveHome() {
    if (const char* h = std::getenv("QZWLAN_HOME"); h != nullptr && *h != '\0')
        return h;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') {
        return std::string(x) + "/qzwlan";
    }
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        home = h;
    } else {
        std::vector<char> buffer(4096);
        passwd pw{};
        passwd* result = nullptr;
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 &&
            result != nullptr && result->pw_dir != nullptr) {
            home = result->pw_dir;
        }
    }
    if (home.empty())
        return {};
    return home + "/.local/share/qzwlan";
}

// mkdir -p, private to the user.
bool MakeDirs(const std::string& dir, std::string& why) {
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        const std::string sub = dir.substr(0, pos);
        if (mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create folder " + sub + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = dir + " is not a folder";
        return false;
    }
    return true;
}

// Why the store's folder cannot be used, naming the folder at fault, its
// owner and mode, and what to do.
std::string FolderProblem(const std::string& dir, const safefolder::Finding& f) {
    using safefolder::Fault;
    switch (f.fault) {
        case Fault::None:
            return {};
        case Fault::OtherOwner:
            if (f.folder == dir) {
                return "the folder " + dir + " belongs to another user (" + f.OwnerAndMode() +
                       "); set QZWLAN_HOME to a folder of your own";
            }
            return "the folder " + dir + " is not safe: " + f.folder + " belongs to " + f.owner +
                   " (mode " + safefolder::ModeText(f.mode) +
                   "), who could replace what is in it; set QZWLAN_HOME to a folder of your own";
        case Fault::OthersWrite:
            // Others could put files of their own in place of the hives or their logs.
            if (f.folder == dir) {
                return "the folder " + dir + " can be written by other users (" + f.OwnerAndMode() +
                       "); make it private with \"chmod go-w " + dir +
                       "\" or set QZWLAN_HOME to a private folder";
            }
            return "the folder " + dir + " is not safe: " + f.folder +
                   " can be written by other users (" + f.OwnerAndMode() +
                   "); make it private with \"chmod go-w " + f.folder +
                   "\" or set QZWLAN_HOME to a private folder";
        case Fault::SymbolicLink:
            return "the folder " + dir + " is a symbolic link (to " + f.target +
                   "); set QZWLAN_HOME to the folder itself";
        case Fault::NotWritable:
            if (f.error == EROFS) {
                return "the folder " + dir + " is on a read-only file system, so nothing can " +
                       "be saved; set QZWLAN_HOME to a writable folder";
            }
            return "the folder " + dir + " cannot be written by this user (" + f.OwnerAndMode() +
                   "), so nothing can be saved; make it writable with \"chmod u+w " + dir + "\"";
        case Fault::NotAFolder:
            return f.folder + " is not a folder; set QZWLAN_HOME to a folder of your own";
        case Fault::CannotLook:
        case Fault::TooManyLinks:
            break;
    }
    return "cannot use folder " + dir + ": " + f.folder + ": " + std::strerror(f.error);
}

// The store's folder, made if missing, where no other user can change what
// the hives are: neither in the folder itself nor through a folder on the
// way to it.
bool PrepareFolder(const std::string& dir, std::string& why) {
    const std::size_t slash = dir.find_last_of('/', dir.find_last_not_of('/'));
    const std::string parent = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
    if (const safefolder::Finding f = safefolder::CheckWay(parent)) {
        why = FolderProblem(dir, f);
        return false;
    }
    if (!MakeDirs(dir, why))
        return false;
    if (const safefolder::Finding f = safefolder::CheckOwnFolder(dir)) {
        why = FolderProblem(dir, f);
        return false;
    }
    return true;
}

// Why this user cannot write a hive file, and what to do.
std::string FileProblem(const std::string& path, const struct stat& st) {
    const std::string ownerAndMode = "owner " + safefolder::UserName(st.st_uid) + ", mode " +
                                     safefolder::ModeText(st.st_mode & 07777);
    if (st.st_uid != geteuid()) {
        return "the file belongs to another user (" + ownerAndMode +
               ") and this user may not write it";
    }
    return "the file is read-only (" + ownerAndMode + "); make it writable with \"chmod u+w " +
           path + "\"";
}

bool IsCorruption(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// One hive file on one connection.
struct HiveDb {
    Hive hive;
    std::string path;
    sqlite3* db = nullptr;
    bool readOnly = false;
    std::string readOnlyWhy;    // for messages, while readOnly
    std::string folderProblem;  // the folder cannot be used: why, and what to do
    bool fileWritable = false;  // a service may write where only the user may not
    // A failure to open, or damage found, stays until ResetForTest.
    long stickyError = ERROR_SUCCESS;
    std::string stickyText;
    std::unordered_map<const char*, sqlite3_stmt*> statements;
    // Inside the owning thread's Transaction: BEGIN has run on this file.
    bool begun = false;

    explicit HiveDb(Hive h) : hive(h) {}

    void Close() {
        for (auto& [sql, stmt] : statements)
            sqlite3_finalize(stmt);
        statements.clear();
        if (db != nullptr)
            sqlite3_close_v2(db);
        db = nullptr;
        begun = false;
        stickyError = ERROR_SUCCESS;
        stickyText.clear();
        readOnly = false;
        readOnlyWhy.clear();
        folderProblem.clear();
        path.clear();
    }

    // "registry store FILE: what (SQLite's words for rc)".
    std::string Describe(const std::string& what, int rc = SQLITE_OK) const {
        std::string text = "registry store " + path + ": " + what;
        if (rc != SQLITE_OK) {
            text += " (";
            text += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            text += ")";
        }
        return text;
    }

    // Reports an SQLite failure; damage makes the hive fail from now on.
    long SqlFail(int rc, const char* what) {
        if (IsCorruption(rc)) {
            stickyError = ERROR_REGISTRY_CORRUPT;
            stickyText = Describe("the file is damaged or not a registry store", rc);
            return Fail(stickyError, stickyText);
        }
        if ((rc & 0xFF) == SQLITE_BUSY) {
            return Fail(ERROR_REGISTRY_IO_FAILED,
                        Describe("the store stayed locked by another writer", rc));
        }
        return Fail(ERROR_REGISTRY_IO_FAILED, Describe(what, rc));
    }

    long OpenFail(long code, std::string text) {
        if (db != nullptr)
            sqlite3_close_v2(db);
        db = nullptr;
        stickyError = code;
        stickyText = std::move(text);
        return Fail(stickyError, stickyText);
    }

    sqlite3_stmt* Stmt(const char* sql) {
        auto it = statements.find(sql);
        if (it != statements.end())
            return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            return nullptr;
        }
        statements.emplace(sql, stmt);
        return stmt;
    }

    int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    // First row, first column of a statement run once, as an integer or text.
    int QueryOne(const char* sql, std::string& out) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                const auto* t = sqlite3_column_text(stmt, 0);
                out = t != nullptr ? reinterpret_cast<const char*>(t) : "";
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                out.clear();
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(stmt);
        return rc;
    }

    long Open(const std::string& dir);
    long Create();
    long Initialize();
};

constexpr const char* kSchema =
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER,"              // NULL for the root
    " name BLOB NOT NULL,"          // last part, as first written
    " path BLOB NOT NULL,"          // whole path, as first written
    " fold BLOB NOT NULL UNIQUE);"  // whole path folded: the look-up key
    "CREATE INDEX keys_parent ON keys(parent, fold);"
    "CREATE TABLE vals("
    " id INTEGER PRIMARY KEY,"  // creation order, for enumeration
    " key INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " fold BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, fold));"
    "INSERT INTO keys(id, parent, name, path, fold) VALUES(1, NULL, x'', x'', x'');";

// What the installer leaves in the machine hive. It wrote REG_SZ with the
// terminating NUL, so "1" is two bytes.
constexpr const char* kMachineSeed =
    "INSERT INTO keys(id, parent, name, path, fold) VALUES"
    " (2, 1, CAST('SOFTWARE' AS BLOB), CAST('SOFTWARE' AS BLOB), CAST('SOFTWARE' AS BLOB)),"
    " (3, 2, CAST('QnzWake' AS BLOB), CAST('SOFTWARE\\QnzWake' AS BLOB),"
    "  CAST('SOFTWARE\\QNZWAKE' AS BLOB));"
    "INSERT INTO vals(key, name, fold, type, data) VALUES"
    " (3, CAST('FirstTime' AS BLOB), CAST('FIRSTTIME' AS BLOB), 1, x'3100');";

long HiveDb::Initialize() {
    int rc = Exec("PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK)
        rc = Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot create", rc));
    std::string version;
    rc = QueryOne("PRAGMA user_version", version);
    if (rc == SQLITE_OK && version == "0") {
        rc = Exec(kSchema);
        if (rc == SQLITE_OK && hive == Hive::LocalMachine)
            rc = Exec(kMachineSeed);
        if (rc == SQLITE_OK)
            rc = Exec("PRAGMA user_version=1");
    }
    if (rc == SQLITE_OK)
        rc = Exec("COMMIT");
    if (rc != SQLITE_OK) {
        const std::string text = Describe("cannot create", rc);
        Exec("ROLLBACK");
        return OpenFail(ERROR_REGISTRY_IO_FAILED, text);
    }
    return ERROR_SUCCESS;
}

// A new hive is made whole under a temporary name (mode 0600, which SQLite
// gives its log files too) and then linked into place, so that a hive file
// that exists is always complete: an empty one is damage, not a new store.
// When two processes meet on first use, the second link fails and that
// process opens the first one's file.
long HiveDb::Create() {
    std::string temp = path + ".new-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        const std::string err = std::strerror(errno);
        return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot create: " + err));
    }
    close(fd);
    const auto removeTemp = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            unlink((temp + suffix).c_str());
    };
    int rc = OpenDatabase(temp, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
    if (rc != SQLITE_OK) {
        const long r = OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot create", rc));
        removeTemp();
        return r;
    }
    if (const long r = Initialize(); r != ERROR_SUCCESS) {
        removeTemp();
        return r;
    }
    // Closing folds the log into the file.
    rc = sqlite3_close(db);
    db = nullptr;
    if (rc != SQLITE_OK) {
        removeTemp();
        return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot create", rc));
    }
    if (link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        const std::string err = std::strerror(errno);
        removeTemp();
        return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot create: " + err));
    }
    removeTemp();
    return ERROR_SUCCESS;
}

long HiveDb::Open(const std::string& dir) {
    if (db != nullptr)
        return ERROR_SUCCESS;
    if (stickyError != ERROR_SUCCESS)
        return Fail(stickyError, stickyText);
    if (dir.empty()) {
        return OpenFail(ERROR_REGISTRY_IO_FAILED,
                        "registry store: no folder for it (set QZWLAN_HOME or HOME)");
    }
    path = dir + (hive == Hive::LocalMachine ? "/machine.db" : "/user.db");
    std::string why;
    if (!PrepareFolder(dir, why)) {
        folderProblem = "registry store: " + why;
        return OpenFail(ERROR_REGISTRY_IO_FAILED, folderProblem);
    }

    struct stat st {};
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        if (const long r = Create(); r != ERROR_SUCCESS)
            return r;
    }
    if (stat(path.c_str(), &st) != 0) {
        const std::string err = std::strerror(errno);
        return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot read: " + err));
    }
    if (!S_ISREG(st.st_mode)) {
        return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("not a regular file"));
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const std::string err = std::strerror(errno);
        return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot read: " + err));
    }
    // Our own look at the header first: beside a foreign file, SQLite
    // would read pages from a leftover log and later copy them into it.
    char header[16] = {};
    const ssize_t got = st.st_size > 0 ? read(fd, header, sizeof header) : 0;
    const int readErrno = errno;
    close(fd);
    if (got < 0) {
        return OpenFail(ERROR_REGISTRY_IO_FAILED,
                        Describe(std::string("cannot read: ") + std::strerror(readErrno)));
    }
    if (st.st_size == 0) {
        // Cut short or never written by this program (it makes a hive
        // whole before it appears): an empty store here would lose data.
        return OpenFail(ERROR_REGISTRY_CORRUPT,
                        Describe("the file is empty; restore it from a copy, or move it "
                                 "away to start a new store"));
    }
    if (st.st_size < 100 || std::memcmp(header, "SQLite format 3", 16) != 0) {
        return OpenFail(ERROR_REGISTRY_CORRUPT, Describe("the file is not a registry store"));
    }
    const bool writable = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    const char* ro = std::getenv("QZWLAN_MACHINE_READONLY");
    fileWritable = writable;
    readOnly =
        !writable || (hive == Hive::LocalMachine && ro != nullptr && std::strcmp(ro, "1") == 0);
    if (!writable)
        readOnlyWhy = Describe(FileProblem(path, st));

    const int flags =
        (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_FULLMUTEX;
    int rc = OpenDatabase(path, &db, flags);
    if (rc != SQLITE_OK) {
        return OpenFail(IsCorruption(rc) ? ERROR_REGISTRY_CORRUPT : ERROR_REGISTRY_IO_FAILED,
                        Describe("cannot open", rc));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    // Look before anything may write: a file that is not ours is left as it is.
    std::string version, tables;
    // A hive is a few pages, read once and then mostly asked again: 32 KiB of
    // cache per connection, where the default lets each of the four a
    // program keeps open grow to 2 MB.
    rc = Exec("PRAGMA cache_size=-32");
    if (rc == SQLITE_OK)
        rc = QueryOne("PRAGMA user_version", version);
    if (rc == SQLITE_OK) {
        rc = QueryOne("SELECT count(*) FROM sqlite_schema", tables);
    }
    if (rc != SQLITE_OK) {
        return OpenFail(IsCorruption(rc) ? ERROR_REGISTRY_CORRUPT : ERROR_REGISTRY_IO_FAILED,
                        Describe(IsCorruption(rc) ? "the file is damaged or not a registry store"
                                                  : "cannot read",
                                 rc));
    }
    if (version == "0" && tables == "0") {
        if (!writable) {
            return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("empty and not writable"));
        }
        if (const long r = Initialize(); r != ERROR_SUCCESS)
            return r;
    } else {
        std::string layout;
        if (version == std::to_string(kSchemaVersion)) {
            rc = QueryOne(
                "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name IN ('keys','vals')",
                layout);
        }
        if (rc != SQLITE_OK || layout != "2") {
            return OpenFail(
                ERROR_REGISTRY_CORRUPT,
                Describe("not a registry store of this program (layout version " + version + ")"));
        }
        std::string check;
        rc = QueryOne("PRAGMA quick_check", check);
        if (rc != SQLITE_OK || check != "ok") {
            return OpenFail(ERROR_REGISTRY_CORRUPT, Describe("the file is damaged: " + check, rc));
        }
        if (writable) {
            std::string mode;
            rc = QueryOne("PRAGMA journal_mode", mode);
            if (rc == SQLITE_OK && mode != "wal")
                rc = Exec("PRAGMA journal_mode=WAL");
            if (rc != SQLITE_OK) {
                return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot open", rc));
            }
        }
    }
    // FULL: in WAL mode the log is synced at every commit, so a write that
    // has returned survives a power cut, not only a crash.
    if (const int r = Exec("PRAGMA synchronous=FULL"); r != SQLITE_OK) {
        return OpenFail(ERROR_REGISTRY_IO_FAILED, Describe("cannot open", r));
    }
    return ERROR_SUCCESS;
}

// The hives as one connection sees them.
struct Connection {
    std::mutex m;
    HiveDb user{Hive::CurrentUser};
    HiveDb machine{Hive::LocalMachine};
    HiveDb& Of(Hive hive) { return hive == Hive::LocalMachine ? machine : user; }
    void Close() {
        user.Close();
        machine.Close();
    }
};

struct Store {
    // Used by every thread, except that while a transaction is open its
    // owner keeps `primary` and the other threads use `side`, which sees
    // only committed data.
    Connection primary;
    Connection side;
    std::condition_variable transactionEnded;  // waits on primary.m
    std::thread::id owner;
    int depth = 0;
    bool doomed = false;

    std::mutex homeM;
    std::optional<std::string> home;

    std::string Home() {
        std::lock_guard lock(homeM);
        if (!home)
            home = ResolveHome();
        return *home;
    }
};

Store& S() {
    static Store* s = new Store;  // never destroyed: threads may outlive static destruction
    return *s;
}

// The calling thread's way into the store for one call.
class Lease {
public:
    Lease() {
        Store& s = S();
        std::unique_lock lock(s.primary.m);
        const auto me = std::this_thread::get_id();
        if (s.owner != std::thread::id{} && s.owner != me) {
            lock.unlock();
            lock_ = std::unique_lock(s.side.m);
            conn_ = &s.side;
        } else {
            inTransaction_ = s.owner == me;
            lock_ = std::move(lock);
            conn_ = &s.primary;
        }
    }

    long Get(Hive hive, HiveDb*& out) {
        out = &conn_->Of(hive);
        return out->Open(S().Home());
    }

    bool InTransaction() const { return inTransaction_; }

private:
    std::unique_lock<std::mutex> lock_;
    Connection* conn_ = nullptr;
    bool inTransaction_ = false;
};

std::string ReadOnlyText(const HiveDb& h) {
    std::string text = std::string(HiveName(h.hive)) + " is read-only for this user";
    if (h.readOnlyWhy.empty())
        return text;
    return text + ": " + h.readOnlyWhy;
}

// Makes one call's writes atomic: its own transaction, or a savepoint inside
// the caller's Transaction.
class WriteScope {
public:
    WriteScope(HiveDb& h, bool inTransaction) : h_(h), nested_(inTransaction) {}
    ~WriteScope() {
        if (!started_ || done_)
            return;
        if (nested_) {
            h_.Exec("ROLLBACK TO op");
            h_.Exec("RELEASE op");
        } else {
            h_.Exec("ROLLBACK");
        }
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    long Begin() {
        if (h_.readOnly && !(t_serviceScopes > 0 && h_.fileWritable)) {
            return Fail(ERROR_ACCESS_DENIED, ReadOnlyText(h_));
        }
        if (nested_) {
            if (h_.begun && sqlite3_get_autocommit(h_.db) != 0) {
                // SQLite dropped the transaction after an I/O failure; what
                // follows must not land on its own.
                S().doomed = true;
                return Fail(ERROR_REGISTRY_IO_FAILED,
                            h_.Describe("the transaction was rolled back after an error"));
            }
            if (!h_.begun) {
                if (const int rc = h_.Exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) {
                    return h_.SqlFail(rc, "cannot write");
                }
                h_.begun = true;
            }
            if (const int rc = h_.Exec("SAVEPOINT op"); rc != SQLITE_OK) {
                return h_.SqlFail(rc, "cannot write");
            }
        } else if (const int rc = h_.Exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) {
            return h_.SqlFail(rc, "cannot write");
        }
        started_ = true;
        return ERROR_SUCCESS;
    }

    long Commit() {
        const int rc = h_.Exec(nested_ ? "RELEASE op" : "COMMIT");
        if (rc != SQLITE_OK)
            return h_.SqlFail(rc, "cannot write");
        done_ = true;
        return ERROR_SUCCESS;
    }

private:
    HiveDb& h_;
    bool nested_;
    bool started_ = false;
    bool done_ = false;
};

// Runs a prepared statement and resets it on every path. A statement that
// could not be prepared binds nothing and its Step gives the error.
class Query {
public:
    Query(HiveDb& h, const char* sql) : h_(h), stmt_(h.Stmt(sql)) {}
    ~Query() {
        if (stmt_ != nullptr) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Blob(int i, std::string_view v) {
        // A NULL pointer would bind SQL NULL; an empty name is an empty blob.
        if (stmt_ != nullptr) {
            sqlite3_bind_blob(stmt_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT);
        }
        return *this;
    }
    Query& Bytes(int i, const void* data, std::uint32_t size) {
        if (stmt_ != nullptr && size == 0) {
            sqlite3_bind_zeroblob(stmt_, i, 0);
        } else if (stmt_ != nullptr) {
            sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_TRANSIENT);
        }
        return *this;
    }
    Query& Int(int i, std::int64_t v) {
        if (stmt_ != nullptr) {
            sqlite3_bind_int64(stmt_, i, v);
        }
        return *this;
    }
    // A statement that returns no rows.
    long Run() {
        const int rc = Step();
        return rc == SQLITE_DONE ? ERROR_SUCCESS : h_.SqlFail(rc, "cannot write");
    }
    // The first row, if there is one.
    long Fetch(bool& found) {
        const int rc = Step();
        found = rc == SQLITE_ROW;
        return found || rc == SQLITE_DONE ? ERROR_SUCCESS : h_.SqlFail(rc, "cannot read");
    }
    std::int64_t ColInt(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::string ColText(int i) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        const int n = sqlite3_column_bytes(stmt_, i);
        return p != nullptr ? std::string(p, static_cast<std::size_t>(n)) : std::string();
    }
    std::vector<std::uint8_t> ColBytes(int i) const {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
        const int n = sqlite3_column_bytes(stmt_, i);
        return p != nullptr ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
    }

private:
    int Step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : sqlite3_errcode(h_.db); }

    HiveDb& h_;
    sqlite3_stmt* stmt_;
};

long NotFound(Hive hive, std::string_view path, std::string_view value = {}, bool isValue = false) {
    std::string text = std::string(HiveName(hive)) + "\\" + std::string(path);
    if (isValue) {
        text += value.empty() ? " has no default value"
                              : " has no value \"" + std::string(value) + "\"";
    } else {
        text += " does not exist";
    }
    return Fail(ERROR_FILE_NOT_FOUND, std::move(text));
}

// A name quoted in a message: a hostile one must not make the message huge
// or break its line, so it is cut short and its control characters shown.
std::string Quoted(std::string_view name) {
    constexpr std::size_t kShown = 80;
    std::string out = "\"";
    for (const char c : name.substr(0, kShown)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + (name.size() > kShown ? "...\"" : "\"");
}

long InvalidPath(std::string_view path) {
    return Fail(ERROR_INVALID_PARAMETER,
                "registry: invalid key path " + Quoted(path) +
                    " (an empty key name, a name over 255 characters or with a control "
                    "character, or more than 512 levels)");
}

// ERROR_SUCCESS for a value name the registry can hold.
long CheckValueName(std::string_view name) {
    if (name.size() <= kMaxValueName && PlainName(name))
        return ERROR_SUCCESS;
    return Fail(ERROR_INVALID_PARAMETER,
                "registry: invalid value name " + Quoted(name) +
                    " (over 16383 characters or with a control character)");
}

// Finds a key by its folded path: id and stored path. ERROR_FILE_NOT_FOUND
// when missing (without setting the error text).
long FindKey(HiveDb& h, const std::string& fold, std::int64_t& id, std::string* path) {
    Query q(h, "SELECT id, path FROM keys WHERE fold = ?1");
    bool found = false;
    if (const long rc = q.Blob(1, fold).Fetch(found); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (!found) {
        return ERROR_FILE_NOT_FOUND;
    }
    id = q.ColInt(0);
    if (path != nullptr) {
        *path = q.ColText(1);
    }
    return ERROR_SUCCESS;
}

// Resolves an open key for a call: its hive and row id.
long KeyOf(Lease& lease, const HKey& key, HiveDb*& h, std::int64_t& id) {
    if (!key.valid) {
        return Fail(ERROR_INVALID_HANDLE, "registry: the key handle is not open");
    }
    std::vector<std::string_view> parts;
    if (!SplitPath(key.path, parts)) {
        return Fail(ERROR_INVALID_HANDLE, "registry: the key handle holds an invalid path");
    }
    if (const long rc = lease.Get(key.hive, h); rc != ERROR_SUCCESS) {
        return rc;
    }
    const long rc = FindKey(*h, AsciiUpper(Join(parts)), id, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return Fail(ERROR_KEY_DELETED,
                    std::string(HiveName(key.hive)) + "\\" + key.path + " has been deleted");
    }
    return rc;
}

// One reading call on an open key.
struct KeyRead {
    Lease lease;
    HiveDb* h = nullptr;
    std::int64_t id = 0;
    long rc;
    explicit KeyRead(const HKey& key) : rc(KeyOf(lease, key, h, id)) {}
};

// One write in a hive, atomic on its own or inside the caller's group:
// body(hive) runs inside and returns its result.
template <class Body>
long Write(Hive hive, Body body) {
    Lease lease;
    HiveDb* h = nullptr;
    if (const long rc = lease.Get(hive, h); rc != ERROR_SUCCESS) {
        return rc;
    }
    WriteScope scope(*h, lease.InTransaction());
    if (const long rc = scope.Begin(); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (const long rc = body(lease, *h); rc != ERROR_SUCCESS) {
        return rc;
    }
    return scope.Commit();
}

// A write to an open key: body(hive, key id), the key looked up inside the
// write so that no other writer can delete it in between.
template <class Body>
long WriteKey(const HKey& key, Body body) {
    if (!key.valid) {
        return Fail(ERROR_INVALID_HANDLE, "registry: the key handle is not open");
    }
    return Write(key.hive, [&](Lease& lease, HiveDb& hive) -> long {
        HiveDb* h = nullptr;
        std::int64_t id = 0;
        if (const long rc = KeyOf(lease, key, h, id); rc != ERROR_SUCCESS) {
            return rc;
        }
        return body(hive, id);
    });
}

// The index-th row of `sql`, run with the key's id and the index.
template <class Read>
long EnumRow(const HKey& key, std::uint32_t index, const char* sql, Read read) {
    KeyRead k(key);
    if (k.rc != ERROR_SUCCESS) {
        return k.rc;
    }
    Query q(*k.h, sql);
    bool found = false;
    if (const long rc = q.Int(1, k.id).Int(2, index).Fetch(found); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (!found) {
        return ERROR_NO_MORE_ITEMS;
    }
    read(q);
    return ERROR_SUCCESS;
}

}  // namespace

long RegOpenKeyEx(Hive hive, std::string_view subKey, HKey& out) {
    out = HKey{};
    std::vector<std::string_view> parts;
    if (!SplitPath(subKey, parts)) {
        return InvalidPath(subKey);
    }
    Lease lease;
    HiveDb* h = nullptr;
    if (const long rc = lease.Get(hive, h); rc != ERROR_SUCCESS) {
        return rc;
    }
    std::int64_t id = 0;
    std::string path;
    const long rc = FindKey(*h, AsciiUpper(Join(parts)), id, &path);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return NotFound(hive, Join(parts));
    }
    if (rc == ERROR_SUCCESS) {
        out = HKey{hive, path, true};
    }
    return rc;
}

long RegCreateKey(Hive hive, std::string_view subKey, HKey& out) {
    out = HKey{};
    std::vector<std::string_view> parts;
    if (!SplitPath(subKey, parts)) {
        return InvalidPath(subKey);
    }
    // An existing key opens without a write, so also on a read-only hive.
    if (RegOpenKeyEx(hive, subKey, out) == ERROR_SUCCESS) {
        return ERROR_SUCCESS;
    }
    std::string storedPath;
    const long rc = Write(hive, [&](Lease&, HiveDb& h) -> long {
        std::int64_t parent = kRootId;
        std::vector<std::string_view> prefix;
        for (const auto part : parts) {
            prefix.push_back(part);
            const std::string fold = AsciiUpper(Join(prefix));
            std::int64_t id = 0;
            std::string found;
            long r = FindKey(h, fold, id, &found);
            if (r == ERROR_FILE_NOT_FOUND) {
                found =
                    parent == kRootId ? std::string(part) : storedPath + "\\" + std::string(part);
                Query q(h, "INSERT INTO keys(parent, name, path, fold) VALUES(?1, ?2, ?3, ?4)");
                r = q.Int(1, parent).Blob(2, part).Blob(3, found).Blob(4, fold).Run();
                id = sqlite3_last_insert_rowid(h.db);
            }
            if (r != ERROR_SUCCESS) {
                return r;
            }
            parent = id;
            storedPath = found;
        }
        return ERROR_SUCCESS;
    });
    if (rc == ERROR_SUCCESS) {
        out = HKey{hive, storedPath, true};
    }
    return rc;
}

long RegQueryValueEx(const HKey& key, std::string_view name, std::uint32_t* type, void* data,
                     std::uint32_t* size) {
    if (data != nullptr && size == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, "registry: a buffer without its size");
    }
    if (const long rc = CheckValueName(name); rc != ERROR_SUCCESS) {
        return rc;
    }
    KeyRead k(key);
    if (k.rc != ERROR_SUCCESS) {
        return k.rc;
    }
    Query q(*k.h, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    bool found = false;
    if (const long rc = q.Int(1, k.id).Blob(2, AsciiUpper(name)).Fetch(found);
        rc != ERROR_SUCCESS) {
        return rc;
    }
    if (!found) {
        return NotFound(key.hive, key.path, name, true);
    }
    if (type != nullptr) {
        *type = static_cast<std::uint32_t>(q.ColInt(0));
    }
    const auto bytes = q.ColBytes(1);
    const auto needed = static_cast<std::uint32_t>(bytes.size());
    if (data != nullptr && *size < needed) {
        *size = needed;
        return Fail(ERROR_MORE_DATA,
                    "registry: the value needs " + std::to_string(needed) + " bytes");
    }
    if (data != nullptr && needed != 0) {
        std::memcpy(data, bytes.data(), needed);
    }
    if (size != nullptr) {
        *size = needed;
    }
    return ERROR_SUCCESS;
}

long RegSetValueEx(const HKey& key, std::string_view name, std::uint32_t type, const void* data,
                   std::uint32_t size) {
    if (data == nullptr && size != 0) {
        return Fail(ERROR_INVALID_PARAMETER,
                    "registry: data missing for a value of " + std::to_string(size) + " bytes");
    }
    if (const long rc = CheckValueName(name); rc != ERROR_SUCCESS) {
        return rc;
    }
    return WriteKey(key, [&](HiveDb& h, std::int64_t id) -> long {
        Query q(h,
                "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        return q.Int(1, id)
            .Blob(2, name)
            .Blob(3, AsciiUpper(name))
            .Int(4, type)
            .Bytes(5, data, size)
            .Run();
    });
}

long RegDeleteValue(const HKey& key, std::string_view name) {
    if (const long rc = CheckValueName(name); rc != ERROR_SUCCESS) {
        return rc;
    }
    return WriteKey(key, [&](HiveDb& h, std::int64_t id) -> long {
        Query q(h, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        if (const long rc = q.Int(1, id).Blob(2, AsciiUpper(name)).Run(); rc != ERROR_SUCCESS) {
            return rc;
        }
        return sqlite3_changes(h.db) == 0 ? NotFound(key.hive, key.path, name, true)
                                          : ERROR_SUCCESS;
    });
}

long RegDeleteKey(Hive hive, std::string_view subKey) {
    std::vector<std::string_view> parts;
    if (!SplitPath(subKey, parts)) {
        return InvalidPath(subKey);
    }
    if (parts.empty()) {
        return Fail(ERROR_ACCESS_DENIED, std::string(HiveName(hive)) + " itself cannot be deleted");
    }
    return Write(hive, [&](Lease&, HiveDb& h) -> long {
        const std::string fold = AsciiUpper(Join(parts));
        std::int64_t id = 0;
        if (const long rc = FindKey(h, fold, id, nullptr); rc != ERROR_SUCCESS) {
            return rc == ERROR_FILE_NOT_FOUND ? NotFound(hive, Join(parts)) : rc;
        }
        // The key and everything below it: folded paths from "K\" up to "K]".
        const std::string below = fold + "\\";
        const std::string end = fold + "]";
        for (const char* sql :
             {"DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE fold = ?1 OR "
              "(fold >= ?2 AND fold < ?3))",
              "DELETE FROM keys WHERE fold = ?1 OR (fold >= ?2 AND fold < ?3)"}) {
            Query q(h, sql);
            if (const long rc = q.Blob(1, fold).Blob(2, below).Blob(3, end).Run();
                rc != ERROR_SUCCESS) {
                return rc;
            }
        }
        return ERROR_SUCCESS;
    });
}

long RegEnumKey(const HKey& key, std::uint32_t index, std::string& name) {
    return EnumRow(key, index,
                   "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
                   [&](const Query& q) { name = q.ColText(0); });
}

long RegEnumValue(const HKey& key, std::uint32_t index, std::string& name, std::uint32_t* type,
                  std::vector<std::uint8_t>* data) {
    return EnumRow(key, index,
                   "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                   [&](const Query& q) {
                       name = q.ColText(0);
                       if (type != nullptr) {
                           *type = static_cast<std::uint32_t>(q.ColInt(1));
                       }
                       if (data != nullptr) {
                           *data = q.ColBytes(2);
                       }
                   });
}

long RegFlushKey(const HKey& key) {
    return KeyRead(key).rc;
}

long RegQueryValueBytes(const HKey& key, std::string_view name, std::uint32_t* type,
                        std::vector<std::uint8_t>& data) {
    // Another writer may grow the value between the two reads; ask again.
    for (;;) {
        std::uint32_t size = 0;
        long rc = RegQueryValueEx(key, name, type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        data.resize(size);
        rc = RegQueryValueEx(key, name, type, data.data(), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc == ERROR_SUCCESS)
            data.resize(size);
        return rc;
    }
}

long RegSetString(const HKey& key, std::string_view name, std::string_view text, bool withNul) {
    std::string bytes(text);
    if (withNul)
        bytes.push_back('\0');
    return RegSetValueEx(key, name, REG_SZ, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

long RegQueryString(const HKey& key, std::string_view name, std::string& text) {
    std::vector<std::uint8_t> data;
    const long rc = RegQueryValueBytes(key, name, nullptr, data);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::size_t n = 0;
    while (n < data.size() && data[n] != 0)
        ++n;
    text.assign(reinterpret_cast<const char*>(data.data()), n);
    return ERROR_SUCCESS;
}

long RegSetDword(const HKey& key, std::string_view name, std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return RegSetValueEx(key, name, REG_DWORD, bytes, 4);
}

long RegQueryDword(const HKey& key, std::string_view name, std::uint32_t& value) {
    std::vector<std::uint8_t> data;
    const long rc = RegQueryValueBytes(key, name, nullptr, data);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (data.size() != 4) {
        return Fail(ERROR_INVALID_PARAMETER, "registry: \"" + std::string(name) + "\" holds " +
                                                 std::to_string(data.size()) +
                                                 " bytes, not a DWORD");
    }
    value = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
            static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    return ERROR_SUCCESS;
}

namespace {

// Ends the owner's transaction on both hives: commit or roll back.
long FinishTransaction(bool commit) {
    Store& s = S();
    long result = ERROR_SUCCESS;
    for (HiveDb* h : {&s.primary.user, &s.primary.machine}) {
        if (!h->begun)
            continue;
        h->begun = false;
        if (h->db == nullptr)
            continue;
        if (commit && result == ERROR_SUCCESS) {
            if (const int rc = h->Exec("COMMIT"); rc != SQLITE_OK) {
                result = h->SqlFail(rc, "cannot commit");
            } else {
                continue;
            }
        }
        if (sqlite3_get_autocommit(h->db) == 0)
            h->Exec("ROLLBACK");
    }
    s.owner = std::thread::id{};
    s.depth = 0;
    s.doomed = false;
    s.transactionEnded.notify_all();
    return result;
}

}  // namespace

Transaction::Transaction() {
    Store& s = S();
    std::unique_lock lock(s.primary.m);
    const auto me = std::this_thread::get_id();
    s.transactionEnded.wait(lock, [&] { return s.owner == std::thread::id{} || s.owner == me; });
    if (s.owner == me) {
        ++s.depth;
    } else {
        s.owner = me;
        s.depth = 1;
        s.doomed = false;
    }
    active_ = true;
}

Transaction::~Transaction() {
    if (!active_)
        return;
    Store& s = S();
    std::lock_guard lock(s.primary.m);
    if (s.owner != std::this_thread::get_id())
        return;  // reset under it
    if (s.depth > 1) {
        --s.depth;
        s.doomed = true;
        return;
    }
    FinishTransaction(false);
}

long Transaction::Commit() {
    if (!active_)
        return Fail(ERROR_INVALID_PARAMETER, "registry: the transaction has ended");
    active_ = false;
    Store& s = S();
    std::lock_guard lock(s.primary.m);
    if (s.owner != std::this_thread::get_id()) {
        return Fail(ERROR_INVALID_PARAMETER, "registry: the transaction is not this thread's");
    }
    if (s.depth > 1) {
        --s.depth;
        return ERROR_SUCCESS;
    }
    if (s.doomed) {
        FinishTransaction(false);
        return Fail(ERROR_TRANSACTION_ALREADY_ABORTED,
                    "registry: the transaction was rolled back (part of it was abandoned)");
    }
    return FinishTransaction(true);
}

std::string StoreDir() {
    return S().Home();
}

std::string HivePath(Hive hive) {
    return StoreDir() + (hive == Hive::LocalMachine ? "/machine.db" : "/user.db");
}

std::string StorePath() {
    return HivePath(Hive::CurrentUser);
}

ServiceScope::ServiceScope() {
    ++t_serviceScopes;
}

ServiceScope::~ServiceScope() {
    --t_serviceScopes;
}

bool HiveReadOnly(Hive hive) {
    Lease lease;
    HiveDb* h = nullptr;
    if (lease.Get(hive, h) != ERROR_SUCCESS)
        return true;  // a hive that cannot be opened takes no write either
    return h->readOnly;
}

std::string StoreFolderProblem() {
    Lease lease;
    HiveDb* h = nullptr;
    lease.Get(Hive::CurrentUser, h);
    return h->folderProblem;
}

std::string HiveReadOnlyText(Hive hive) {
    Lease lease;
    HiveDb* h = nullptr;
    if (lease.Get(hive, h) != ERROR_SUCCESS || !h->readOnly)
        return {};
    return ReadOnlyText(*h);
}

std::string LastErrorText() {
    return t_lastError;
}

namespace {

// Closes every connection; a group still open is rolled back.
void CloseAll() {
    Store& s = S();
    for (HiveDb* h : {&s.primary.user, &s.primary.machine}) {
        if (h->begun && h->db != nullptr && sqlite3_get_autocommit(h->db) == 0) {
            h->Exec("ROLLBACK");
        }
    }
    s.primary.Close();
    s.side.Close();
    s.owner = std::thread::id{};
    s.depth = 0;
    s.doomed = false;
    s.transactionEnded.notify_all();
}

// At a normal exit the log is folded into the file and removed, so that the
// file alone holds everything. Skipped while another thread is inside a
// call or holds a group open.
struct CloseAtExit {
    ~CloseAtExit() {
        Store& s = S();
        std::unique_lock primary(s.primary.m, std::try_to_lock);
        std::unique_lock side(s.side.m, std::try_to_lock);
        if (!primary.owns_lock() || !side.owns_lock()) {
            return;
        }
        if (s.owner == std::thread::id{} || s.owner == std::this_thread::get_id()) {
            CloseAll();
        }
    }
} closeAtExit;

}  // namespace

void ResetForTest() {
    Store& s = S();
    std::scoped_lock lock(s.primary.m, s.side.m);
    CloseAll();
    std::lock_guard homeLock(s.homeM);
    s.home.reset();
}

}  // namespace qz::reg
