// The program's state: the globals the units share, the forms and the worker
// threads among them. One home, and one reset for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/core/PanelRecords.h"
#include "app/core/ProfileRecord.h"
#include "app/core/ProfileView.h"
#include "app/core/SecurityBlock.h"
#include "platform/qnzlib/qnzlib.h"

// ---- start-up (set up once, live for the whole run) ------------------------
extern std::string ProgramFolder;  // folder of the program file, with trailing '/'
extern std::string SkinFolder;     // ProgramFolder + "skin/"
extern int ScreenWidth;
extern int ScreenHeight;
extern std::uint8_t BringUpPending;  // the one-shot adapter bring-up still has to run
extern std::uint8_t IsAdministrator;
extern std::string UserName;
extern std::string ProfileKeyPath;  // under HKEY_CURRENT_USER
extern std::string StateKeyPath;    // under HKEY_CURRENT_USER
extern std::string UiKeyPath;       // under HKEY_LOCAL_MACHINE
extern std::uint8_t FirstRunAfterInstall;
extern std::string OsNameText;
extern int OsCode;
extern std::string OsServicePackText;
// Read by worker threads as well (Set_Service).
extern std::atomic<std::uint8_t> NotWindows2000;

// ---- adapter ---------------------------------------------------------------
// 1 once an adapter was initialised and its timers run; 0 at load and while
// no adapter is initialised. Worker threads read it.
extern std::atomic<std::uint8_t> AdapterReady;
// The adapter list as QZ_GetAdapterList last filled it (the variable hides
// the record's type name: the type is `struct AdapterList`).
extern struct AdapterList AdapterList;
// Name of the adapter in use, compared byte for byte with the listed names.
extern std::string SelectedAdapterName;
// Which of the two no-adapter texts shows (tray, panel and launcher read them).
extern std::uint8_t AdapterMissing;
extern std::uint8_t AdapterDisabledInDeviceManager;
// While 1, an unplug report does not read the adapter list again.
extern std::uint8_t UnplugHandled;
// Set while the setup wizard restarts the adapter: no no-adapter panel then.
extern std::uint8_t SuppressNoCardPanel;
// The user opened the window from the tray.
extern std::uint8_t UserOpenedWindow;
// The Disable Adapter check box disabled the adapter.
extern std::uint8_t AdapterDisabledByUser;
// The adapter's GUID text as QZ_GetNicGuid gave it.
extern std::string NicGuid;
// Set by each initialisation; the status refresh takes a counter baseline.
extern std::uint8_t StatisticsBaselinePending;

// ---- radio -----------------------------------------------------------------
extern std::uint8_t RadioOff;           // the software radio is off
extern std::uint8_t RadioToggleBusy;    // a radio routine runs (they do not nest)
extern int SuspendTicks;                // seconds counted since the radio went off
extern std::uint8_t NicRestartPending;  // the next radio-on restarts the adapter
// Left and top of the keyboard's display (and two values not read), as the
// display library fills them.
extern std::int32_t DisplayRect[4];

// ---- link ------------------------------------------------------------------
// A site survey fills a list.
extern std::uint8_t ScanRunning;
// Where a survey goes: the wizard's list (non-zero) or the main window's.
extern int ScanIntoSetupForm;
// The wizard's type filter: with ScanTypeFilter 1, infrastructure networks
// only (ScanTypeAdHoc 0) or IBSS networks only.
extern std::uint8_t ScanTypeFilter;
extern int ScanTypeAdHoc;
// The media status of the last status poll (the automatic connection writes
// it too), and the poll's own copy. Worker threads read LinkUp.
extern std::atomic<std::uint8_t> LinkUp;
extern std::uint8_t StatusLinkUp;
// The SSID of that poll's reading while it found a link, else empty: the
// tray names the network of the same reading.
extern std::string StatusLinkSsid;
extern int SignalPercent;
extern int LinkQualityPercent;
// Ticks the reachability test waits before its next try.
extern std::atomic<int> PingRetryTicks;
// Polls counted towards the reachability test's periodic recheck (0 to 60).
extern int PingRecheckTicks;
// The main window's scan list: a sort runs, and the direction of the next.
extern std::uint8_t SortInProgress;
extern std::uint8_t SortDescendingNext;
// The rescan on a change of the linked network.
extern std::uint8_t SsidRescanArmed;
extern std::string LastLinkSsid;
// Counters as the statistics "Reset" read them; nothing shows them.
extern QzStatistics StatisticsBlock;
// The Internet reachability test found the Internet; 0 until it does.
extern std::atomic<std::uint8_t> InternetReachable;
// An IP release/renew thread does its work.
extern std::atomic<std::uint8_t> IpReleaseBusy;

// ---- profiles --------------------------------------------------------------
// The edit buffer the dialogs, the wizard and the panel build a profile in.
extern ProfileRecord CurrentProfileRecord;
// Name of the profile last connected.
extern std::string CurrentProfileName;
// Set when the main window's profile list needs rebuilding.
extern std::uint8_t ProfileListDirty;
// Set while Windows zero configuration manages the adapter.
extern std::uint8_t ZeroConfigActive;
// 1 while the utility, not Windows zero configuration, manages the adapter.
extern std::uint8_t ZeroConfigReleased;
// Row of the list the user last acted on.
extern int SelectedListIndex;
// The texts through which the forms hand one network to the properties
// dialog and back.
extern TProfileView ProfileView;
// The properties dialog was opened for a new profile from the view, or to
// edit a stored one; set just before it shows, cleared by its load.
extern std::uint8_t NewProfileFromView;
extern std::uint8_t EditingProfile;
// The stored record an Edit opened the dialog for; taken (and cleared) by the
// dialog's load with EditingProfile.
extern TStoredProfileRef EditedProfile;
// The certificate list the sub-dialog shows (the driver library's), and the
// store text of the certificate chosen last.
extern const struct CertListNode* CertificateListHead;
extern char CertificateBuffer[256];

// ---- security --------------------------------------------------------------
// The security settings last pushed to the adapter.
extern TSecurityBlock SecurityBlock;
// Whether the last applied profile uses 802.1x, and its EAP method's name
// ("MD5", "GTC", "TLS", "LEAP", "TTLS" or "PEAP"); read by the status page.
extern std::uint8_t Applied8021x;
extern std::string AppliedEapTypeText;

// ---- automatic connection --------------------------------------------------
// The stored profiles as loaded when the round robin's list was built, the
// list (indexes into them, in trial order), its length, the next position,
// whether it is built, and the profile count it was built from.
extern ProfileRecord AutoLinkProfiles[kMaxProfiles];
extern int AutoLinkList[kMaxProfiles];
extern int AutoLinkCount;
extern int AutoLinkPos;
extern std::uint8_t AutoLinkListBuilt;
extern int AutoLinkProfileCount;
// While above 0 (a connect sequence of the panel runs), the round robin
// applies nothing.
extern int AutoLinkHeld;

// ---- small-display panel ---------------------------------------------------
// Its survey, twenty pages of five networks.
extern TDisplayScanTable DisplayScanTable;
// The selected scan row (0..4, -1 none) and its network's full SSID.
extern std::uint8_t PanelRowSelected;
extern int PanelSelectedRow;
extern std::string PanelSelectedSsid;
// A panel survey runs.
extern std::uint8_t PanelScanBusy;
// The network a connect sequence joins, and the message page's status text.
extern std::string PanelConnectSsid;
extern std::string PanelStatusText;
// A running connect sequence stops at its next check; its waits end early.
extern std::atomic<bool> PanelCancelRequested;
// The newest connect sequence; older ones end silently at their next check.
extern int PanelSequence;
// What the running attempt changed in the store.
extern TPanelAttempt PanelAttempt;
// The manual page was opened from the key page's Advanced.
extern std::uint8_t ManualFromAdvanced;
// Re-entry guard of the panel's delayed rescan.
extern std::uint8_t RescanTimerBusy;

// ---- setup wizard ----------------------------------------------------------
// The wizard's next page choice opens the TCP/IP page.
extern std::uint8_t WizardResumeAtTcpIp;
// The addresses the wizard hands to the system: DHCP (1) or fixed (0), the
// dotted texts (empty: not given; the DNS text may hold two, joined by ","),
// and whether the DNS servers come automatically.
extern int WizardDhcpMode;
extern std::string WizardIpText;
extern std::string WizardMaskText;
extern std::string WizardGatewayText;
extern std::string WizardDnsText;
extern std::uint8_t WizardDnsAuto;

// Tests: every value above back to what it is when the program loads.
void ResetAppStateForTest();
