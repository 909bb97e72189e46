/*
 * Keeps typed settings either in a text file of [section] headers and name=value lines or under a
 * registry key, with both classes offering the same Read/Write methods. The file class parses the
 * whole file again on every read. Every change goes through Modify: it locks a side file, reloads,
 * edits the parsed lines, writes a temporary file and renames it over the settings file, so
 * comments and unknown lines survive as text. Values become text through the helpers below. The
 * registry class maps each section to a subkey and checks the granted access before each call. Its
 * only shared state is the rename hook.
 */
#include "platform/inifile/inifile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/text/ascii.h"

namespace qz::ini {

namespace {

// Shared by every IniFile. Modify runs the hook while holding this mutex, and
// SetBeforeRenameHookForTest swaps the hook under the same mutex, so a hook is not replaced while
// it runs.
std::mutex g_hookMutex;
// When set, it runs after the temporary file is synced and before that file replaces the settings
// file.
std::function<void()> g_beforeRename;

// Strips spaces, tabs and carriage returns from both ends. An all-blank text returns empty before
// substr could be given npos.
std::string Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Section and key names all match through this one rule, in lookups, replacements and deletions
// alike.
bool Same(std::string_view a, std::string_view b) {
    return SameTextAscii(a, b);
}

std::string Errno(int err) {
    return std::strerror(err);
}

// Closes a descriptor on every path.
class Fd {
public:
    // -1 means no descriptor; only a non-negative one is closed.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Returns the file's bytes, or empty text when the file does not exist, which Load turns into no
// lines. Any other failure throws.
std::string ReadWhole(const std::string& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return {};
        throw EIniFileException("Cannot read settings file \"" + file + "\": " + Errno(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw EIniFileException("Cannot read settings file \"" + file + "\": " + Errno(errno));
    // A folder or device with the settings name is refused rather than read.
    if (!S_ISREG(st.st_mode))
        throw EIniFileException("Cannot read settings file \"" + file + "\": not a regular file");
    std::string data;
    char buf[65536];
    for (;;) {
        // A short read just loops until read returns 0 at end of file; EINTR restarts the read.
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EIniFileException("Cannot read settings file \"" + file + "\": " + Errno(errno));
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
        // Checked after each chunk, so at most one buffer's worth past the limit is held before
        // throwing.
        if (data.size() > kMaxIniFileSize)
            throw EIniFileException("Settings file \"" + file +
                                    "\" is larger than 1 MiB; it is left as it is");
    }
    // A NUL marks the file as not text. The throw also stops Modify, which loads through here,
    // from rewriting the file.
    if (data.find('\0') != std::string::npos)
        throw EIniFileException("Settings file \"" + file +
                                "\" holds NUL bytes and is not a settings file; it is left as it "
                                "is");
    return data;
}

// write may accept fewer bytes than asked, so the loop advances by what was written and retries on
// EINTR until all of data is out. `what` only names the file in the error.
void WriteAll(int fd, const std::string& data, const std::string& what) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EIniFileException("Cannot write settings file \"" + what + "\": " + Errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

// Two upper-case digits per byte, high nibble first: {0x0A, 0xFF} gives "0AFF".
std::string Hex(const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : data) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Odd length fails at once, and each pair must be exactly two hex digits, so "0G" or "-1" fail.
// out may hold a partial result after a failure.
bool Unhex(std::string_view s, std::vector<std::uint8_t>& out) {
    if (s.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        const auto r = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + i + 2)
            return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// Accepts an optional sign, then decimal digits, or hex after a 0x/0X or $ prefix. The sign and
// prefix are taken off first because from_chars reads neither a '+' nor a 0x prefix.
bool ParseInt(std::string_view s, int& v) {
    std::string t = Trim(s);
    if (t.empty())
        return false;
    int base = 10;
    std::string_view body = t;
    bool negative = false;
    if (body[0] == '-' || body[0] == '+') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // With size > 2, "0x" alone stays decimal and then fails on the x.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        base = 16;
        body.remove_prefix(2);
    } else if (!body.empty() && body[0] == '$') {
        base = 16;
        body.remove_prefix(1);
    }
    long long x = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), x, base);
    if (r.ec != std::errc() || r.ptr != body.data() + body.size())
        return false;
    if (negative)
        x = -x;
    // The range runs up to UINT32_MAX so hex words fit: "$FFFFFFFF" gives 4294967295, which the
    // cast below turns into -1.
    if (x < INT32_MIN || x > UINT32_MAX)
        return false;
    v = static_cast<int>(static_cast<std::int64_t>(x));
    return true;
}

}  // namespace

// ---- value texts ----------------------------------------------------------------

std::string FormatFloat(double value) {
    // Without a format, to_chars writes the shortest text that reads back to the same double: 0.1
    // gives "0.1".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

bool ParseFloat(std::string_view text, double& value) {
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    const char* b = t.data();
    // from_chars rejects a leading '+', so it is skipped here. Infinities and NaN are refused, so
    // the reader falls back to its default.
    if (*b == '+')
        ++b;
    double v = 0;
    const auto r = std::from_chars(b, t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// Civil dates from and to days (proleptic Gregorian calendar).
TDateTime EncodeDate(int year, int month, int day) {
    // Years are counted from March, which puts February's leap day at the end of the year; January
    // and February belong to the year before.
    const int y = year - (month <= 2 ? 1 : 0);
    // The division is floored for negative years, so each 400-year era starts on a multiple of
    // 400.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day within the March-based year: 1 March gives 0 and 1 January gives 306.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, so 4 * 146097 + 135080 -
    // 719468 = 0, and the result is 25569.
    const long long days1970 = static_cast<long long>(era) * 146097 + doe - 719468;
    return static_cast<double>(days1970 + 25569);  // 1899-12-30 .. 1970-01-01
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    // floor keeps a time of day on its own day even below zero: -0.25 floors to -1, which is
    // 1899-12-29.
    long long z = static_cast<long long>(std::floor(value)) - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Year within the era from the day within the era, correcting for the leap days counted every
    // 4, 100 and 400 years.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so mp 10 and 11 are January and February of the next civil
    // year, which the year below adds back.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::string FormatDate(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::string FormatTime(TDateTime value) {
    double frac = value - std::floor(value);
    // Rounds to whole seconds. The clamp keeps 23:59:59.6 from printing as 24:00:00.
    long long secs = std::llround(frac * 86400.0);
    if (secs >= 86400)
        secs = 86399;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
    return buf;
}

bool ParseDate(std::string_view text, TDateTime& value) {
    const std::string t = Trim(text);
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The %c catches trailing text and makes the count 4. The text must also be 10 characters
    // long, as YYYY-MM-DD is.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || t.size() != 10)
        return false;
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    int cy, cm, cd;
    const TDateTime v = EncodeDate(y, m, d);
    DecodeDate(v, cy, cm, cd);
    if (cy != y || cm != m || cd != d)
        return false;  // 2021-02-30 and the like
    value = v;
    return true;
}

bool ParseTime(std::string_view text, TDateTime& value) {
    const std::string t = Trim(text);
    int h = 0, m = 0, s = 0;
    char tail = 0;
    // The same checks for HH:MM:SS: trailing text makes the count 4, and the length must be 8.
    if (std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) != 3 || t.size() != 8)
        return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return false;
    // Stores the fraction of a day: 06:00:00 gives 21600 / 86400 = 0.25.
    value = (h * 3600 + m * 60 + s) / 86400.0;
    return true;
}

// ---- INI files ------------------------------------------------------------------

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

// Replaces the hook for every IniFile object; an empty function turns it off.
void IniFile::SetBeforeRenameHookForTest(std::function<void()> hook) {
    std::lock_guard lock(g_hookMutex);
    g_beforeRename = std::move(hook);
}

// Nothing is cached, so each call sees the file as it is now. Kind 1 marks a header and kind 2 a
// name=value line; other lines are only carried as text.
std::vector<IniFile::Line> IniFile::Load() const {
    const std::string data = ReadWhole(fileName_);
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t nl = data.find('\n', pos);
        if (nl == std::string::npos)
            nl = data.size();
        Line line;
        line.text = data.substr(pos, nl - pos);
        // Drops a trailing CR so CRLF files parse. The text written back keeps no CR.
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        const std::string t = Trim(line.text);
        // A header starts with '[' and has a ']'; its name is the trimmed text between them, and
        // anything after the ']' is ignored.
        if (!t.empty() && t[0] == '[' && t.find(']') != std::string::npos) {
            line.kind = 1;
            line.name = Trim(std::string_view(t).substr(1, t.find(']') - 1));
        } else if (!t.empty() && t[0] != ';' && t[0] != '#' && t.find('=') != std::string::npos) {
            line.kind = 2;
            line.name = Trim(std::string_view(t).substr(0, t.find('=')));
            line.value = Trim(std::string_view(t).substr(t.find('=') + 1));
        }
        lines.push_back(std::move(line));
        // Stepping past the newline means a final newline adds no empty line. Modify writes one
        // newline after each line, so such a file round-trips.
        pos = nl + 1;
    }
    return lines;
}

namespace {

// [first, last) of a section's lines after its header; first = npos when
// the section is missing.
template <class Lines>
std::pair<std::size_t, std::size_t> SectionRange(const Lines& lines, std::string_view section) {
    // Only the first header with a matching name counts; the lines of a repeated section are not
    // looked at.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == 1 && Same(lines[i].name, section)) {
            std::size_t j = i + 1;
            // The range ends at the next header or at end of file, so blank lines and comments
            // before the next header belong to this section.
            while (j < lines.size() && lines[j].kind != 1)
                ++j;
            return {i + 1, j};
        }
    }
    return {std::string::npos, std::string::npos};
}

}  // namespace

// Gives the trimmed value of the first matching key in the first matching section. Lines before
// any header are never searched.
std::optional<std::string> IniFile::Find(std::string_view section, std::string_view ident) const {
    const std::vector<Line> lines = Load();
    const auto [b, e] = SectionRange(lines, section);
    if (b == std::string::npos)
        return std::nullopt;
    for (std::size_t i = b; i < e; ++i) {
        if (lines[i].kind == 2 && Same(lines[i].name, ident))
            return lines[i].value;
    }
    return std::nullopt;
}

// Runs one read-change-write cycle under an exclusive lock, so each writer that goes through
// Modify starts from the latest file and keeps the changes of earlier ones.
void IniFile::Modify(const std::function<void(std::vector<Line>&)>& change) {
    namespace fs = std::filesystem;
    const fs::path path(fileName_);
    // A bare file name resolves against the current folder, which is also the folder synced after
    // the rename.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    // Checked first, so a missing folder gives its own message rather than a lock-file or mkstemp
    // error.
    if (!fs::is_directory(dir, ec))
        throw EIniFileException("Cannot write settings file \"" + fileName_ + "\": its folder \"" +
                                dir.string() + "\" does not exist");
    const std::string lockName = fileName_ + ".lock";
    // The lock sits on a separate file because rename gives the settings name a new inode, and a
    // lock held on the old one would not stop writers opening the new one.
    Fd lock(::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0)
        throw EIniFileException("Cannot write settings file \"" + fileName_ + "\": lock file \"" +
                                lockName + "\": " + Errno(errno));
    // Blocks until any other holder of this lock file lets go; EINTR retries.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw EIniFileException("Cannot lock settings file \"" + fileName_ +
                                    "\": " + Errno(errno));
    }
    // Under the lock: what another writer wrote last is the base.
    std::vector<Line> lines = Load();
    // change edits the parsed lines in place; lines it leaves alone are written back with their
    // text unchanged.
    change(lines);
    std::string out;
    for (const Line& l : lines) {
        out += l.text;
        out += '\n';
    }
    // mkstemp needs a writable buffer ending in XXXXXX and fills in the unique name there, which
    // the rename and unlink then use.
    std::string temp = fileName_ + ".XXXXXX";
    // The temporary file sits next to the settings file, so rename stays within one file system
    // and replaces it in one step.
    Fd tfd(::mkstemp(temp.data()));
    if (tfd.get() < 0)
        throw EIniFileException("Cannot write settings file \"" + fileName_ +
                                "\": " + Errno(errno));
    // From here any failure, including one thrown by the hook, unlinks the temporary file and
    // rethrows, leaving the settings file as it was.
    try {
        WriteAll(tfd.get(), out, fileName_);
        // The data reaches the disk before the rename publishes it under the settings name.
        if (::fsync(tfd.get()) != 0)
            throw EIniFileException("Cannot write settings file \"" + fileName_ +
                                    "\": " + Errno(errno));
        {
            std::lock_guard hookLock(g_hookMutex);
            if (g_beforeRename)
                g_beforeRename();
        }
        if (::rename(temp.c_str(), fileName_.c_str()) != 0)
            throw EIniFileException("Cannot replace settings file \"" + fileName_ +
                                    "\": " + Errno(errno));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // Syncing the folder makes the rename itself durable. A failure here throws even though the
    // new file is already in place.
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() < 0 || ::fsync(dfd.get()) != 0)
        throw EIniFileException("Cannot sync the folder of settings file \"" + fileName_ +
                                "\": " + Errno(errno));
}

bool IniFile::SectionExists(std::string_view section) {
    // A file that does not exist has no sections.
    return SectionRange(Load(), section).first != std::string::npos;
}

bool IniFile::ValueExists(std::string_view section, std::string_view ident) {
    return Find(section, ident).has_value();
}

std::string IniFile::ReadString(std::string_view section, std::string_view ident,
                                std::string_view defaultValue) {
    const auto v = Find(section, ident);
    return v ? *v : std::string(defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view ident,
                          std::string_view value) {
    // Refuses text one line cannot hold: a line break would split the line, '=' in the name would
    // move the split, brackets could read as a header, and a name with outer blanks would not
    // match on reading.
    if (section.empty() || ident.empty() || Trim(ident) != ident ||
        ident.find_first_of("=[]\r\n") != std::string_view::npos ||
        section.find_first_of("[]\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos)
        throw EIniFileException("Cannot write settings file \"" + fileName_ + "\": value \"" +
                                std::string(ident) + "\" of section \"" + std::string(section) +
                                "\" has a name or text a settings line cannot hold");
    Modify([&](std::vector<Line>& lines) {
        Line line;
        line.kind = 2;
        line.name = std::string(ident);
        // value keeps the trimmed form Load would give, while text keeps the value as passed, so
        // outer spaces are written but not read back.
        line.value = Trim(value);
        line.text = line.name + "=" + std::string(value);
        const auto [b, e] = SectionRange(lines, section);
        // A missing section is appended at the end, after a blank line unless the file is empty or
        // already ends in one.
        if (b == std::string::npos) {
            if (!lines.empty() && !Trim(lines.back().text).empty())
                lines.push_back(Line{});
            Line head;
            head.kind = 1;
            head.name = std::string(section);
            head.text = "[" + head.name + "]";
            lines.push_back(std::move(head));
            lines.push_back(std::move(line));
            return;
        }
        // New keys go after the section's last non-blank line, so blank lines before the next
        // header stay below them. In an empty section that is right after the header.
        std::size_t last = b;  // after the section's last non-blank line
        for (std::size_t i = b; i < e; ++i) {
            // Only the first matching line is replaced, and it keeps its position.
            if (lines[i].kind == 2 && Same(lines[i].name, ident)) {
                line.name = lines[i].name;  // the name keeps its case
                line.text = line.name + "=" + std::string(value);
                lines[i] = std::move(line);
                return;
            }
            if (!Trim(lines[i].text).empty())
                last = i + 1;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last), std::move(line));
    });
}

// A missing key or text ParseInt refuses gives defaultValue; "$10" and "0x10" both give 16.
int IniFile::ReadInteger(std::string_view section, std::string_view ident, int defaultValue) {
    int v;
    const auto s = Find(section, ident);
    return s && ParseInt(*s, v) ? v : defaultValue;
}

void IniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
    // Decimal text, which ReadInteger reads back through ParseInt.
    WriteString(section, ident, std::to_string(value));
}

bool IniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) {
    int v;
    const auto s = Find(section, ident);
    // Any integer text other than zero is true, so "2" gives true and "yes" gives defaultValue.
    return s && ParseInt(*s, v) ? v != 0 : defaultValue;
}

void IniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

double IniFile::ReadFloat(std::string_view section, std::string_view ident, double defaultValue) {
    double v;
    const auto s = Find(section, ident);
    return s && ParseFloat(*s, v) ? v : defaultValue;
}

void IniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
    WriteString(section, ident, FormatFloat(value));
}

TDateTime IniFile::ReadDate(std::string_view section, std::string_view ident,
                            TDateTime defaultValue) {
    TDateTime v;
    const auto s = Find(section, ident);
    return s && ParseDate(*s, v) ? v : defaultValue;
}

void IniFile::WriteDate(std::string_view section, std::string_view ident, TDateTime value) {
    WriteString(section, ident, FormatDate(value));
}

TDateTime IniFile::ReadTime(std::string_view section, std::string_view ident,
                            TDateTime defaultValue) {
    TDateTime v;
    const auto s = Find(section, ident);
    return s && ParseTime(*s, v) ? v : defaultValue;
}

void IniFile::WriteTime(std::string_view section, std::string_view ident, TDateTime value) {
    WriteString(section, ident, FormatTime(value));
}

TDateTime IniFile::ReadDateTime(std::string_view section, std::string_view ident,
                                TDateTime defaultValue) {
    const auto s = Find(section, ident);
    if (!s)
        return defaultValue;
    const std::string t = Trim(*s);
    TDateTime d, tm;
    // Needs exactly "YYYY-MM-DD HH:MM:SS", 19 characters with a space at index 10. A negative day
    // subtracts the time: 1899-12-29 06:00:00 gives -1 - 0.25 = -1.25.
    if (t.size() == 19 && t[10] == ' ' && ParseDate(t.substr(0, 10), d) &&
        ParseTime(t.substr(11), tm))
        return d < 0 ? d - tm : d + tm;
    return defaultValue;
}

void IniFile::WriteDateTime(std::string_view section, std::string_view ident, TDateTime value) {
    // Both halves come from the same value: FormatDate uses its floor and FormatTime its fraction
    // above the floor.
    WriteString(section, ident, FormatDate(value) + " " + FormatTime(value));
}

int IniFile::ReadBinaryStream(std::string_view section, std::string_view ident,
                              std::vector<std::uint8_t>& data) {
    data.clear();
    const auto s = Find(section, ident);
    std::vector<std::uint8_t> bytes;
    // Bad hex or a missing key leaves data empty and returns 0. Unhex fills a temporary, so a
    // half-parsed value never reaches data.
    if (s && Unhex(*s, bytes))
        data = std::move(bytes);
    return static_cast<int>(data.size());
}

void IniFile::WriteBinaryStream(std::string_view section, std::string_view ident,
                                const std::vector<std::uint8_t>& data) {
    // Each byte becomes two upper-case hex digits, so n bytes take 2n characters.
    WriteString(section, ident, Hex(data));
}

void IniFile::ReadSection(std::string_view section, std::vector<std::string>& names) {
    names.clear();
    const std::vector<Line> lines = Load();
    const auto [b, e] = SectionRange(lines, section);
    // The b != npos test skips the loop for a missing section, leaving names empty.
    for (std::size_t i = b; b != std::string::npos && i < e; ++i) {
        if (lines[i].kind == 2)
            names.push_back(lines[i].name);
    }
}

void IniFile::ReadSections(std::vector<std::string>& sections) {
    sections.clear();
    // Every header counts, so a section written twice is listed twice.
    for (const Line& l : Load()) {
        if (l.kind == 1)
            sections.push_back(l.name);
    }
}

void IniFile::ReadSectionValues(std::string_view section, std::vector<std::string>& out) {
    out.clear();
    const std::vector<Line> lines = Load();
    const auto [b, e] = SectionRange(lines, section);
    for (std::size_t i = b; b != std::string::npos && i < e; ++i) {
        if (lines[i].kind == 2)
            out.push_back(lines[i].name + "=" + lines[i].value);
    }
}

void IniFile::EraseSection(std::string_view section) {
    Modify([&](std::vector<Line>& lines) {
        const auto [b, e] = SectionRange(lines, section);
        // Erases from the header at b - 1 up to the next header, so comments and blank lines in
        // that span go too. A missing section still rewrites the file unchanged under the lock.
        if (b != std::string::npos)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b - 1),
                        lines.begin() + static_cast<std::ptrdiff_t>(e));
    });
}

void IniFile::DeleteKey(std::string_view section, std::string_view ident) {
    Modify([&](std::vector<Line>& lines) {
        const auto [b, e] = SectionRange(lines, section);
        // Removes only the first matching line. A missing section or key still rewrites the file
        // as it was.
        for (std::size_t i = b; b != std::string::npos && i < e; ++i) {
            if (lines[i].kind == 2 && Same(lines[i].name, ident)) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    });
}

// ---- registry --------------------------------------------------------------------

namespace {

const char* HiveName(reg::Hive h) {
    return h == reg::Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Trailing backslashes are dropped, so "A\B\" with section "C" gives "A\B\C". An empty section
// names the key itself.
std::string Join(std::string_view key, std::string_view section) {
    std::string k(key);
    while (!k.empty() && k.back() == '\\')
        k.pop_back();
    if (section.empty())
        return k;
    return k + "\\" + std::string(section);
}

// Turns a result code into words for messages. Codes not named here show their number, plus the
// last error text when there is one.
std::string Reason(reg::Hive hive, long rc) {
    if (rc == reg::ERROR_ACCESS_DENIED && reg::HiveReadOnly(hive))
        return "the machine hive is read-only for this user";
    if (rc == reg::ERROR_ACCESS_DENIED)
        return "access denied";
    if (rc == reg::ERROR_FILE_NOT_FOUND)
        return "the key does not exist";
    const std::string text = reg::LastErrorText();
    return "error " + std::to_string(rc) + (text.empty() ? "" : " (" + text + ")");
}

}  // namespace

// An existing key just opens. Only a missing key needs KEY_CREATE_SUB_KEY in the access mask, and
// a failed create throws with the reason.
RegIniFile::RegIniFile(reg::Hive hive, std::string key, std::uint32_t access)
    : hive_(hive), key_(std::move(key)), access_(access) {
    reg::HKey k;
    if (reg::RegOpenKeyEx(hive_, Join(key_, {}), k) == reg::ERROR_SUCCESS)
        return;
    Need(KEY_CREATE_SUB_KEY, "create", {});
    const long rc = reg::RegCreateKey(hive_, Join(key_, {}), k);
    if (rc != reg::ERROR_SUCCESS)
        throw ERegistryException("Cannot create key " + KeyName() + ": " + Reason(hive_, rc));
}

// For messages only: strips leading backslashes and puts the hive name in front, as in
// HKEY_CURRENT_USER\A\B.
std::string RegIniFile::KeyName(std::string_view section) const {
    std::string k = Join(key_, section);
    while (!k.empty() && k.front() == '\\')
        k.erase(0, 1);
    return std::string(HiveName(hive_)) + "\\" + k;
}

// Every bit of right must be in the access given to the constructor. Checking before the call
// gives a lacking right its own message instead of a registry error.
void RegIniFile::Need(std::uint32_t right, std::string_view what, std::string_view section) const {
    if ((access_ & right) != right)
        throw ERegistryException("Cannot " + std::string(what) + " key " + KeyName(section) +
                                 ": the access it was opened with lacks that right");
}

bool RegIniFile::OpenSection(std::string_view section, reg::HKey& key) const {
    return reg::RegOpenKeyEx(hive_, Join(key_, section), key) == reg::ERROR_SUCCESS;
}

// Opens the section's subkey and creates it only when it cannot be opened; creating also needs
// KEY_CREATE_SUB_KEY.
reg::HKey RegIniFile::CreateSection(std::string_view section) {
    reg::HKey k;
    if (OpenSection(section, k))
        return k;
    Need(KEY_CREATE_SUB_KEY, "create", section);
    const long rc = reg::RegCreateKey(hive_, Join(key_, section), k);
    if (rc != reg::ERROR_SUCCESS)
        throw ERegistryException("Cannot create key " + KeyName(section) + ": " +
                                 Reason(hive_, rc));
    return k;
}

// False when the section or value is missing or the query fails. Only a lacking read right throws,
// and it does so before any lookup.
bool RegIniFile::ReadRaw(std::string_view section, std::string_view ident, std::uint32_t& type,
                         std::vector<std::uint8_t>& data) {
    Need(KEY_QUERY_VALUE, "read", section);
    reg::HKey k;
    if (!OpenSection(section, k))
        return false;
    return reg::RegQueryValueBytes(k, ident, &type, data) == reg::ERROR_SUCCESS;
}

void RegIniFile::WriteRaw(std::string_view section, std::string_view ident, std::uint32_t type,
                          const void* data, std::uint32_t size) {
    Need(KEY_SET_VALUE, "write", section);
    // A missing section is created first, so a first write to a new section also needs
    // KEY_CREATE_SUB_KEY.
    const reg::HKey k = CreateSection(section);
    const long rc = reg::RegSetValueEx(k, ident, type, data, size);
    if (rc != reg::ERROR_SUCCESS)
        throw ERegistryException("Cannot write value \"" + std::string(ident) + "\" of key " +
                                 KeyName(section) + ": " + Reason(hive_, rc));
}

bool RegIniFile::SectionExists(std::string_view section) {
    Need(KEY_QUERY_VALUE, "read", section);
    reg::HKey k;
    return OpenSection(section, k);
}

bool RegIniFile::ValueExists(std::string_view section, std::string_view ident) {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    return ReadRaw(section, ident, type, data);
}

std::string RegIniFile::ReadString(std::string_view section, std::string_view ident,
                                   std::string_view defaultValue) {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    if (!ReadRaw(section, ident, type, data))
        return std::string(defaultValue);
    // String values are cut at the first NUL, which drops the terminator WriteString stores. A
    // 4-byte DWORD reads as its decimal text; any other type gives defaultValue.
    if (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ) {
        std::string s(data.begin(), data.end());
        return s.substr(0, s.find('\0'));
    }
    if (type == reg::REG_DWORD && data.size() == 4) {
        std::int32_t v;
        std::memcpy(&v, data.data(), 4);
        return std::to_string(v);
    }
    return std::string(defaultValue);
}

void RegIniFile::WriteString(std::string_view section, std::string_view ident,
                             std::string_view value) {
    std::string s(value);
    // size + 1 stores the terminating NUL that c_str supplies.
    WriteRaw(section, ident, reg::REG_SZ, s.c_str(), static_cast<std::uint32_t>(s.size() + 1));
}

int RegIniFile::ReadInteger(std::string_view section, std::string_view ident, int defaultValue) {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    if (!ReadRaw(section, ident, type, data))
        return defaultValue;
    if (type == reg::REG_DWORD && data.size() == 4) {
        std::int32_t v;
        std::memcpy(&v, data.data(), 4);
        return v;
    }
    int v;
    // Passing c_str ends the text at the stored NUL, which ParseInt would otherwise refuse as a
    // trailing character.
    if (type == reg::REG_SZ && ParseInt(std::string(data.begin(), data.end()).c_str(), v))
        return v;
    return defaultValue;
}

void RegIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
    // Bytes are laid out low byte first, as REG_DWORD holds them.
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 24)};
    WriteRaw(section, ident, reg::REG_DWORD, bytes, 4);
}

bool RegIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) {
    // The default goes in as 1 or 0, so a missing value gives defaultValue back, and any non-zero
    // stored integer is true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void RegIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteInteger(section, ident, value ? 1 : 0);
}

double RegIniFile::ReadFloat(std::string_view section, std::string_view ident,
                             double defaultValue) {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    // Only an 8-byte REG_BINARY holds a float; any other shape, or a non-finite number, gives
    // defaultValue.
    if (!ReadRaw(section, ident, type, data) || type != reg::REG_BINARY || data.size() != 8)
        return defaultValue;
    double v;
    std::memcpy(&v, data.data(), 8);
    return std::isfinite(v) ? v : defaultValue;
}

void RegIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
    // Stores the double's own 8 bytes in host byte order.
    WriteRaw(section, ident, reg::REG_BINARY, &value, 8);
}

TDateTime RegIniFile::ReadDate(std::string_view section, std::string_view ident,
                               TDateTime defaultValue) {
    return ReadFloat(section, ident, defaultValue);
}

// A date keeps its day and a time its time of day, as in a file.
void RegIniFile::WriteDate(std::string_view section, std::string_view ident, TDateTime value) {
    // std::trunc drops the time toward zero: 45000.75 is stored as 45000 and -1.25 as -1.
    WriteFloat(section, ident, std::trunc(value));
}

TDateTime RegIniFile::ReadTime(std::string_view section, std::string_view ident,
                               TDateTime defaultValue) {
    return ReadFloat(section, ident, defaultValue);
}

void RegIniFile::WriteTime(std::string_view section, std::string_view ident, TDateTime value) {
    // Keeps only the fraction, made positive: 45000.75 and -1.25 store 0.75 and 0.25.
    WriteFloat(section, ident, std::abs(value - std::trunc(value)));
}

TDateTime RegIniFile::ReadDateTime(std::string_view section, std::string_view ident,
                                   TDateTime defaultValue) {
    return ReadFloat(section, ident, defaultValue);
}

void RegIniFile::WriteDateTime(std::string_view section, std::string_view ident, TDateTime value) {
    WriteFloat(section, ident, value);
}

int RegIniFile::ReadBinaryStream(std::string_view section, std::string_view ident,
                                 std::vector<std::uint8_t>& data) {
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
    data.clear();
    // Only REG_BINARY counts; a value of another type gives empty data and 0.
    if (ReadRaw(section, ident, type, bytes) && type == reg::REG_BINARY)
        data = std::move(bytes);
    return static_cast<int>(data.size());
}

void RegIniFile::WriteBinaryStream(std::string_view section, std::string_view ident,
                                   const std::vector<std::uint8_t>& data) {
    WriteRaw(section, ident, reg::REG_BINARY, data.data(), static_cast<std::uint32_t>(data.size()));
}

void RegIniFile::ReadSection(std::string_view section, std::vector<std::string>& names) {
    names.clear();
    Need(KEY_QUERY_VALUE, "read", section);
    reg::HKey k;
    if (!OpenSection(section, k))
        return;
    std::string name;
    // Value names are read by index from 0 until the registry reports no more entries or any other
    // error.
    for (std::uint32_t i = 0; reg::RegEnumValue(k, i, name, nullptr, nullptr) == reg::ERROR_SUCCESS;
         ++i)
        names.push_back(name);
}

void RegIniFile::ReadSections(std::vector<std::string>& sections) {
    sections.clear();
    // Lists the subkeys of the key itself, opened through an empty section.
    Need(KEY_ENUMERATE_SUB_KEYS, "list the subkeys of", {});
    reg::HKey k;
    if (!OpenSection({}, k))
        return;
    std::string name;
    for (std::uint32_t i = 0; reg::RegEnumKey(k, i, name) == reg::ERROR_SUCCESS; ++i)
        sections.push_back(name);
}

void RegIniFile::EraseSection(std::string_view section) {
    Need(KEY_SET_VALUE, "delete", section);
    reg::HKey k;
    // A missing section is not an error.
    if (!OpenSection(section, k))
        return;
    // Deletes the subkey by its path under the hive, not through the opened handle.
    const long rc = reg::RegDeleteKey(hive_, Join(key_, section));
    if (rc != reg::ERROR_SUCCESS)
        throw ERegistryException("Cannot delete key " + KeyName(section) + ": " +
                                 Reason(hive_, rc));
}

void RegIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    Need(KEY_SET_VALUE, "delete a value of", section);
    reg::HKey k;
    if (!OpenSection(section, k))
        return;
    const long rc = reg::RegDeleteValue(k, ident);
    // A value that is already gone counts as deleted.
    if (rc != reg::ERROR_SUCCESS && rc != reg::ERROR_FILE_NOT_FOUND)
        throw ERegistryException("Cannot delete value \"" + std::string(ident) + "\" of key " +
                                 KeyName(section) + ": " + Reason(hive_, rc));
}

}  // namespace qz::ini
