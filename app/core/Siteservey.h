// Unit Siteservey: the site survey that fills the scan lists (the main
// window's or the setup wizard's), the rows of the main window's profile
// list, and the order of the main window's scan list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/qnzlib/qnzlib.h"

// The link as QZ_GetStatusLinkInfo reports it.
struct LinkInfo {
    std::uint32_t state = 0;  // 0 none, 1 infrastructure, 2 ad hoc
    std::uint32_t type = 0;   // 1 infrastructure, 0 IBSS
    std::string ssid;         // at most 32 characters when linked
    std::uint8_t bssid[6] = {};
};
LinkInfo ReadLinkInfo();

// Pictures of the scan list and the profile list.
enum TListImage : int {
    kListInfrastructure = 0,
    kListInfrastructureLinked = 1,
    kListIbss = 2,
    kListIbssLinked = 3,
};

// One network as a list row: caption, picture and the column texts.
struct ScanRow {
    std::string ssid;
    int image = kListInfrastructure;
    std::string signal, encryption, authentication, type, channel, bssid, rates, mode;
    bool hasMode = false;  // a mode the list names; without one the row has a sub-item fewer
};

// The "Supported Rate(s)" text of the first min(count, 100) rate bytes.
std::string FormatRates(const std::uint8_t* rates, int count);
// The entry of the current link: type, SSID and BSSID match, else the first
// entry of type and SSID; -1 when none.
int FindConnectedScanEntry(const ScanEntry* entries, int count, const LinkInfo& link);
int FindConnectedScanEntry(const ScanEntry* entries, int count);
ScanRow MakeScanRow(const ScanEntry& entry, bool linked);
// Whether the wizard's type filter leaves the entry out.
bool FilteredOut(const ScanEntry& entry);
// A survey as rows, in survey order: at most 100, the filter applied.
std::vector<ScanRow> SurveyScanRows();
// The row's sub-items in the column order of the main window's list or the
// wizard's.
std::vector<std::string> ScanRowSubItems(const ScanRow& row, bool wizard);

// Surveys into the list ScanIntoSetupForm chooses (through the hook).
void FillScanList();
// The survey on the GUI thread: ScanRunning while the list fills.
void RunSiteSurvey();
// Starts a Siteservey_Thread, which has the GUI thread run RunSiteSurvey and
// waits for it. Called by the main window's scan starters after they reset
// the list.
void StartSiteservey_Thread();
// Program end: every Siteservey_Thread is stopped and joined; a survey whose
// turn has not come is dropped.
void StopSiteservey_Threads();
int RunningSiteservey_Threads();

// The forms' lists, installed by the start-up: fills the main window's list,
// or the wizard's when `wizard`, with these rows.
struct ScanListHooks {
    std::function<void(const std::vector<ScanRow>& rows, bool wizard)> fill;
};
ScanListHooks& SurveyHooks();

// ---- profile list ----------------------------------------------------------

struct ProfileRow {
    std::string name;
    std::string ssid;
    int image = kListInfrastructure;
};
// The stored profiles as rows, the linked ones marked; CurrentProfileName
// becomes the last linked one's name.
std::vector<ProfileRow> ProfileListRows();

// ---- order of the scan list ------------------------------------------------

// CompareText: ASCII letters compare without case, other bytes as they are.
int CompareText(const std::string& a, const std::string& b);
// The number before "%" of a signal text; 0 when there is none.
int SignalNumber(const std::string& text);
// ScanlistCompare on two rows given as caption and sub-items: the list's tag
// (the clicked column) picks the key; a sub-item a row does not have reads
// as the empty text.
int CompareScanRows(int tag, const std::vector<std::string>& a, const std::vector<std::string>& b,
                    bool descending);
