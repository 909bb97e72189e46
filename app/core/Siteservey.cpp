/*
 * Turns a library site survey into list rows, and orders those rows when a column is clicked.
 * SurveyScanRows reads up to QZ_MAX_SURVEY entries and marks the linked one through ReadLinkInfo
 * and FindConnectedScanEntry. It then drops entries the wizard's type filter rejects and converts
 * the rest with MakeScanRow. FillScanList passes the rows to the fill hook in SurveyHooks,
 * choosing the list by ScanIntoSetupForm. A Siteservey_Thread hands RunSiteSurvey to the GUI
 * thread through Synchronize, and RunSiteSurvey keeps ScanRunning at 1 while the fill runs.
 * ProfileListRows builds the profile list's rows and sets CurrentProfileName.
 */
#include "app/core/Siteservey.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/Profile.h"
#include "platform/clock/clock.h"
#include "platform/debuglog/debuglog.h"
#include "platform/text/ascii.h"
#include "platform/text/field.h"

namespace {

constexpr int kMaxRates = 100;

// "%s%s%s": the text so far, "/" after a non-empty one, the name.
void Join(std::string& text, const char* name) {
    if (!text.empty())
        text += '/';
    text += name;
}

// Half the byte is the whole megabits and the low bit adds ".5": 11 gives "5.5M", 108 gives "54M".
std::string RateText(std::uint8_t v) {
    return std::to_string(v >> 1) + ((v & 1) != 0 ? ".5" : "") + "M";
}

// Comma-separated rate texts in the given order; an empty vector gives the empty text.
std::string JoinRates(const std::vector<std::uint8_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        text += RateText(values[i]);
    }
    return text;
}

// A mode code not listed here gives nullptr, so MakeScanRow leaves hasMode false and the row has
// no mode sub-item; codes 4 and 5 both read "N,G".
const char* ModeText(std::uint8_t mode) {
    switch (mode) {
        case 1:
            return "B";
        case 2:
            return "G";
        case 3:
            return "A";
        case 4:
        case 5:
            return "N,G";
        case 6:
            return "N,A";
        default:
            return nullptr;
    }
}

// One group, created on first use, serves every survey thread, so StopSiteservey_Threads and
// RunningSiteservey_Threads see every thread StartSiteservey_Thread began.
qz::WorkerGroup& Threads() {
    static qz::WorkerGroup group("Siteservey_Thread");
    return group;
}

}  // namespace

LinkInfo ReadLinkInfo() {
    LinkInfo link;
    // Room beyond what the library writes, as the link record has.
    char ssid[36] = {};
    QZ_GetStatusLinkInfo(&link.state, &link.type, ssid, link.bssid);
    link.ssid = qz::FieldText(ssid, QZ_SSID_SIZE);
    return link;
}

std::string FormatRates(const std::uint8_t* rates, int count) {
    std::vector<std::uint8_t> basic, other;
    // A negative count reads no bytes, and a count above 100 reads only the first 100.
    const int n = std::clamp(count, 0, kMaxRates);
    for (int i = 0; i < n; ++i) {
        const std::uint8_t v = rates[i];
        // Zero bytes are skipped and produce no text.
        if (v == 0)
            continue;
        // The high bit marks a basic rate and is stripped before formatting, so 0x82 becomes 2 and
        // reads "1M" in the basic group.
        if ((v & 0x80) != 0) {
            basic.push_back(static_cast<std::uint8_t>(v & 0x7F));
        } else {
            other.push_back(v);
        }
    }
    std::string basicText = JoinRates(basic);
    if (!basic.empty())
        basicText += "(Basic)";
    const std::string otherText = JoinRates(other);
    // Bytes {0x82, 0x84, 0x0C} give "1M,2M(Basic); 6M"; with one group empty the other stands
    // alone, and with both empty the result is "".
    if (!basicText.empty() && !otherText.empty())
        return basicText + "; " + otherText;
    return !basicText.empty() ? basicText : otherText;
}

int FindConnectedScanEntry(const ScanEntry* entries, int count, const LinkInfo& link) {
    // An empty link SSID, or one longer than 32 characters, marks no entry as linked.
    if (link.ssid.empty() || link.ssid.size() > 32)
        return -1;
    int result = -1;
    for (int i = 0; i < count; ++i) {
        const ScanEntry& e = entries[i];
        if (e.networkType != link.type || qz::FieldText(e.ssid) != link.ssid)
            continue;
        // An exact BSSID match returns at once; otherwise the first entry with matching type and
        // SSID is kept, so of several access points sharing an SSID the one the adapter is on is
        // preferred.
        if (std::memcmp(e.bssid, link.bssid, sizeof e.bssid) == 0)
            return i;
        if (result == -1)
            result = i;
    }
    return result;
}

int FindConnectedScanEntry(const ScanEntry* entries, int count) {
    return FindConnectedScanEntry(entries, count, ReadLinkInfo());
}

ScanRow MakeScanRow(const ScanEntry& e, bool linked) {
    ScanRow row;
    // A networkType of 0 is IBSS, and any other value is infrastructure.
    const bool infrastructure = e.networkType != 0;
    row.ssid = qz::FieldText(e.ssid);
    if (infrastructure) {
        row.image = linked ? kListInfrastructureLinked : kListInfrastructure;
    } else {
        row.image = linked ? kListIbssLinked : kListIbss;
    }
    row.signal = std::to_string(e.signal) + "%";
    // Privacy 0 means an open network, and privacy without flag bit 0x2 means WEP; otherwise the
    // two masks decide. For example, cipherMask 0x14 with keyMgmtMask 0x40 gives "TKIP/AES" and
    // "WPA2-PSK".
    if (e.privacy == 0) {
        row.encryption = "None";
        row.authentication = "Open System";
    } else if ((e.flags & 0x2) == 0) {
        row.encryption = "WEP";
        row.authentication = "Open System";
    } else {
        // WEP-104 has no bit of its own in the survey record: the cipher
        // bits are 1 shifted by the cipher's suite number, which puts it at
        // 0x20.
        static const std::pair<std::uint32_t, const char*> kCiphers[] = {
            {0x2, "WEP-40"}, {0x4, "TKIP"}, {0x10, "AES"}, {0x20, "WEP-104"}};
        static const std::pair<std::uint32_t, const char*> kKeyManagement[] = {
            {0x2, "WPA 802.1x"}, {0x4, "WPA-PSK"}, {0x20, "WPA2 802.1x"}, {0x40, "WPA2-PSK"}};
        for (const auto& [bit, name] : kCiphers) {
            if ((e.cipherMask & bit) != 0)
                Join(row.encryption, name);
        }
        for (const auto& [bit, name] : kKeyManagement) {
            if ((e.keyMgmtMask & bit) != 0)
                Join(row.authentication, name);
        }
        // When neither mask has a bit listed above, both texts fall back to "Open System".
        if (row.encryption.empty())
            row.encryption = "Open System";
        if (row.authentication.empty())
            row.authentication = "Open System";
    }
    row.type = infrastructure ? "Infrastructure" : "IBSS";
    row.channel = std::to_string(e.channel);
    row.bssid = MacToText(e.bssid);
    row.rates = FormatRates(e.rates, e.rateCount);
    // Modes 4 to 6 are the same codes ModeText names with N, so these rows also list MCS rates.
    if (e.mode >= 4 && e.mode <= 6)
        row.rates += "; MCS0-15";
    if (const char* mode = ModeText(e.mode)) {
        row.mode = mode;
        row.hasMode = true;
    }
    return row;
}

bool FilteredOut(const ScanEntry& e) {
    // The filter applies only when ScanTypeFilter is 1. Then ScanTypeAdHoc 0 drops IBSS entries
    // (type 0), and any other ScanTypeAdHoc drops type 1 entries.
    if (ScanTypeFilter != 1)
        return false;
    return ScanTypeAdHoc == 0 ? e.networkType == 0 : e.networkType == 1;
}

std::vector<ScanRow> SurveyScanRows() {
    std::vector<ScanEntry> entries(QZ_MAX_SURVEY);
    // The library's count is taken as a claim: the buffer holds 100.
    const int n =
        std::clamp(QZ_SiteSurveyEx(entries.data(), 0), 0, static_cast<int>(QZ_MAX_SURVEY));
    // The linked index is found among all entries before filtering and compared with the
    // unfiltered index i, so the marking stays right when earlier entries are dropped.
    const int connected = FindConnectedScanEntry(entries.data(), n);
    std::vector<ScanRow> rows;
    for (int i = 0; i < n; ++i) {
        if (FilteredOut(entries[i]))
            continue;
        rows.push_back(MakeScanRow(entries[i], i == connected));
    }
    return rows;
}

std::vector<std::string> ScanRowSubItems(const ScanRow& r, bool wizard) {
    // Both orders carry the same seven texts, and the mode is added as an eighth only when the row
    // has one. In the main order, signal is the first sub-item, column 1, which CompareScanRows
    // sorts as a number.
    std::vector<std::string> items =
        wizard ? std::vector<std::string>{r.channel, r.encryption, r.authentication, r.signal,
                                          r.type,    r.bssid,      r.rates}
               : std::vector<std::string>{r.signal,  r.encryption, r.authentication, r.type,
                                          r.channel, r.bssid,      r.rates};
    if (r.hasMode)
        items.push_back(r.mode);
    return items;
}

ScanListHooks& SurveyHooks() {
    static ScanListHooks hooks;
    return hooks;
}

void FillScanList() {
    const bool wizard = ScanIntoSetupForm != 0;
    const std::vector<ScanRow> rows = SurveyScanRows();
    // The log line is built only when logging is on; unnamed networks appear in it as "(no name)".
    if (qz::DebugLogEnabled()) {
        std::string line = std::string("Siteservey: ") + (wizard ? "wizard" : "main") + " list, " +
                           std::to_string(rows.size()) + " rows";
        for (std::size_t i = 0; i < rows.size(); ++i)
            line += (i == 0 ? ": " : ", ") +
                    (rows[i].ssid.empty() ? std::string("(no name)") : rows[i].ssid);
        qz::DebugLog(line);
    }
    // With no hook installed, the survey still runs but no list changes.
    if (SurveyHooks().fill)
        SurveyHooks().fill(rows, wizard);
}

void RunSiteSurvey() {
    // ScanRunning stays 1 through the survey and the hook's fill of the list.
    ScanRunning = 1;
    FillScanList();
    ScanRunning = 0;
}

void StartSiteservey_Thread() {
    // The thread makes no library call itself: Synchronize has the GUI thread run RunSiteSurvey,
    // so the survey and the hook run there.
    Threads().Start([](qz::WorkerThread& self) { self.Synchronize(RunSiteSurvey); });
}

void StopSiteservey_Threads() {
    Threads().StopAll();
}

int RunningSiteservey_Threads() {
    return Threads().Running();
}

std::vector<ProfileRow> ProfileListRows() {
    // On the heap: a hundred records (100 KB) would leave the stack's pages
    // resident for the life of the program.
    const auto ownProfiles = std::make_unique<ProfileArray>();
    ProfileArray& profiles = *ownProfiles;
    // Only the first count records become rows.
    const int count = LoadProfiles(profiles);
    std::vector<ProfileRow> rows;
    for (int i = 0; i < count; ++i) {
        const ProfileRecord& r = profiles[i];
        ProfileRow row;
        row.name = qz::FieldText(r.name);
        row.ssid = qz::FieldText(r.ssid);
        const bool infrastructure = ProfileInfrastructure(r);
        // ReadLinkInfo queries the library again for each profile. Every profile whose SSID
        // matches is marked, and CurrentProfileName keeps the last such name.
        if (row.ssid == ReadLinkInfo().ssid) {
            CurrentProfileName = row.name;
            row.image = infrastructure ? kListInfrastructureLinked : kListIbssLinked;
        } else {
            row.image = infrastructure ? kListInfrastructure : kListIbss;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

int CompareText(const std::string& a, const std::string& b) {
    // Compares the common prefix with ASCII letters upper-cased; when that prefix is equal, the
    // shorter text comes first. "abc" against "ABD" gives -1, "ab" against "AB" gives 0, and "ab"
    // against "abc" gives -1.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(qz::AsciiUpper(a[i]));
        const auto y = static_cast<unsigned char>(qz::AsciiUpper(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int SignalNumber(const std::string& text) {
    int value = 0;
    // Reads only the digits before the first '%' and stops at the first other character: "75%"
    // gives 75, and "" or "x5" gives 0. The 100000 check stops growth before int overflow.
    for (char c : text.substr(0, text.find('%'))) {
        if (c < '0' || c > '9' || value > 100000)
            return value;
        value = value * 10 + (c - '0');
    }
    return value;
}

int CompareScanRows(int tag, const std::vector<std::string>& a, const std::vector<std::string>& b,
                    bool descending) {
    // Column 0 is the caption; column k is sub-item k - 1, at position k here.
    const auto column = [tag](const std::vector<std::string>& row) -> std::string {
        // A negative tag, or a column the row lacks, reads as "", so rows without a mode sort
        // first when ascending.
        return tag >= 0 && static_cast<std::size_t>(tag) < row.size() ? row[tag] : std::string();
    };
    int result;
    // Column 1 compares as numbers, so "9%" comes before "10%", although as text "10%" would sort
    // first.
    if (tag == 1) {
        const int x = SignalNumber(column(a));
        const int y = SignalNumber(column(b));
        result = x == y ? 0 : (x < y ? -1 : 1);
    } else {
        result = CompareText(column(a), column(b));
    }
    // Descending order negates the result, so equal rows still give 0.
    return descending ? -result : result;
}
