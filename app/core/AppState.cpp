/*
 * Defines every shared global declared in AppState.h, with its value at program load, and
 * ResetAppStateForTest, which puts each one back to that value. Most globals start at zero or
 * empty. ProfileListDirty and ZeroConfigReleased start at 1, and PanelSelectedRow starts at -1, so
 * the reset has to restore those exact values rather than zeros. A global added here needs a
 * matching line in the reset. Without it, a test would see whatever an earlier test left behind.
 * The atomics are reset with plain assignment, which is a sequentially consistent store.
 */
#include "app/core/AppState.h"

#include <algorithm>
#include <iterator>

#include <cstring>

std::string ProgramFolder;
std::string SkinFolder;
int ScreenWidth = 0;
int ScreenHeight = 0;
std::uint8_t BringUpPending = 0;
std::uint8_t IsAdministrator = 0;
std::string UserName;
std::string ProfileKeyPath;
std::string StateKeyPath;
std::string UiKeyPath;
std::uint8_t FirstRunAfterInstall = 0;
std::string OsNameText;
int OsCode = 0;
std::string OsServicePackText;
std::atomic<std::uint8_t> NotWindows2000{0};

std::atomic<std::uint8_t> AdapterReady{0};
// The elaborated specifier is needed because the variable's name hides the type's name. The empty
// braces value-initialise the whole list.
struct AdapterList AdapterList {};
std::string SelectedAdapterName;
std::uint8_t AdapterMissing = 0;
std::uint8_t AdapterDisabledInDeviceManager = 0;
std::uint8_t UnplugHandled = 0;
std::uint8_t SuppressNoCardPanel = 0;
std::uint8_t UserOpenedWindow = 0;
std::uint8_t AdapterDisabledByUser = 0;
std::string NicGuid;
std::uint8_t StatisticsBaselinePending = 0;

std::uint8_t RadioOff = 0;
std::uint8_t RadioToggleBusy = 0;
int SuspendTicks = 0;
std::uint8_t NicRestartPending = 0;
std::int32_t DisplayRect[4] = {};

std::uint8_t ScanRunning = 0;
int ScanIntoSetupForm = 0;
std::uint8_t ScanTypeFilter = 0;
int ScanTypeAdHoc = 0;
std::atomic<std::uint8_t> LinkUp{0};
std::uint8_t StatusLinkUp = 0;
std::string StatusLinkSsid;
int SignalPercent = 0;
int LinkQualityPercent = 0;
std::atomic<int> PingRetryTicks{0};
int PingRecheckTicks = 0;
std::uint8_t SortInProgress = 0;
std::uint8_t SortDescendingNext = 0;
std::uint8_t SsidRescanArmed = 0;
std::string LastLinkSsid;
QzStatistics StatisticsBlock{};
std::atomic<std::uint8_t> InternetReachable{0};
std::atomic<std::uint8_t> IpReleaseBusy{0};

ProfileRecord CurrentProfileRecord{};
std::string CurrentProfileName;
// Starts at 1, so the first refresh of the main window builds the profile list without anything
// having to mark it dirty.
std::uint8_t ProfileListDirty = 1;
std::uint8_t ZeroConfigActive = 0;
// Starts at 1: the utility manages the adapter until zero configuration is found active.
std::uint8_t ZeroConfigReleased = 1;
int SelectedListIndex = 0;
TProfileView ProfileView;
std::uint8_t NewProfileFromView = 0;
std::uint8_t EditingProfile = 0;
TStoredProfileRef EditedProfile;
const CertListNode* CertificateListHead = nullptr;
// Zero-filled, so it reads as an empty C string until a certificate is chosen.
char CertificateBuffer[256] = {};

TSecurityBlock SecurityBlock{};
std::uint8_t Applied8021x = 0;
std::string AppliedEapTypeText;

ProfileRecord AutoLinkProfiles[kMaxProfiles] = {};
int AutoLinkList[kMaxProfiles] = {};
int AutoLinkCount = 0;
int AutoLinkPos = 0;
std::uint8_t AutoLinkListBuilt = 0;
int AutoLinkProfileCount = 0;
int AutoLinkHeld = 0;

TDisplayScanTable DisplayScanTable;
std::uint8_t PanelRowSelected = 0;
// -1 means no scan row is selected. This matches PanelRowSelected being 0.
int PanelSelectedRow = -1;
std::string PanelSelectedSsid;
std::uint8_t PanelScanBusy = 0;
std::string PanelConnectSsid;
std::string PanelStatusText;
std::atomic<bool> PanelCancelRequested{false};
int PanelSequence = 0;
TPanelAttempt PanelAttempt;
std::uint8_t ManualFromAdvanced = 0;
std::uint8_t RescanTimerBusy = 0;

std::uint8_t WizardResumeAtTcpIp = 0;
int WizardDhcpMode = 0;
std::string WizardIpText;
std::string WizardMaskText;
std::string WizardGatewayText;
std::string WizardDnsText;
std::uint8_t WizardDnsAuto = 0;

// Mirrors the initialisers above line for line. Where a global starts at a non-zero value, it is
// restored to that value, not cleared.
void ResetAppStateForTest() {
    ProgramFolder.clear();
    SkinFolder.clear();
    ScreenWidth = 0;
    ScreenHeight = 0;
    BringUpPending = 0;
    IsAdministrator = 0;
    UserName.clear();
    ProfileKeyPath.clear();
    StateKeyPath.clear();
    UiKeyPath.clear();
    FirstRunAfterInstall = 0;
    OsNameText.clear();
    OsCode = 0;
    OsServicePackText.clear();
    // Plain assignment to a std::atomic is a sequentially consistent store, so worker threads
    // still running see the reset value.
    NotWindows2000 = 0;
    AdapterReady = 0;
    AdapterList = {};
    SelectedAdapterName.clear();
    AdapterMissing = 0;
    AdapterDisabledInDeviceManager = 0;
    UnplugHandled = 0;
    SuppressNoCardPanel = 0;
    UserOpenedWindow = 0;
    AdapterDisabledByUser = 0;
    NicGuid.clear();
    StatisticsBaselinePending = 0;
    RadioOff = 0;
    RadioToggleBusy = 0;
    SuspendTicks = 0;
    NicRestartPending = 0;
    // A raw array cannot be assigned as a whole, so each of the four entries is zeroed.
    for (std::int32_t& v : DisplayRect)
        v = 0;
    ScanRunning = 0;
    ScanIntoSetupForm = 0;
    ScanTypeFilter = 0;
    ScanTypeAdHoc = 0;
    LinkUp = 0;
    StatusLinkUp = 0;
    StatusLinkSsid.clear();
    SignalPercent = 0;
    LinkQualityPercent = 0;
    PingRetryTicks = 0;
    PingRecheckTicks = 0;
    SortInProgress = 0;
    SortDescendingNext = 0;
    SsidRescanArmed = 0;
    LastLinkSsid.clear();
    StatisticsBlock = QzStatistics{};
    InternetReachable = 0;
    IpReleaseBusy = 0;
    CurrentProfileRecord = ProfileRecord{};
    CurrentProfileName.clear();
    // Back to 1, not 0, matching the load-time value.
    ProfileListDirty = 1;
    ZeroConfigActive = 0;
    ZeroConfigReleased = 1;
    SelectedListIndex = 0;
    // ProfileView is emptied through its own Clear rather than by assignment.
    ProfileView.Clear();
    NewProfileFromView = 0;
    EditingProfile = 0;
    EditedProfile = TStoredProfileRef{};
    CertificateListHead = nullptr;
    std::memset(CertificateBuffer, 0, sizeof CertificateBuffer);
    SecurityBlock = TSecurityBlock{};
    Applied8021x = 0;
    AppliedEapTypeText.clear();
    // Each of the kMaxProfiles slots gets a value-initialised record, not only the
    // AutoLinkProfileCount slots the last build filled.
    std::fill(std::begin(AutoLinkProfiles), std::end(AutoLinkProfiles), ProfileRecord{});
    std::fill(std::begin(AutoLinkList), std::end(AutoLinkList), 0);
    AutoLinkCount = 0;
    AutoLinkPos = 0;
    AutoLinkListBuilt = 0;
    AutoLinkProfileCount = 0;
    AutoLinkHeld = 0;
    DisplayScanTable = TDisplayScanTable{};
    PanelRowSelected = 0;
    PanelSelectedRow = -1;
    PanelSelectedSsid.clear();
    PanelScanBusy = 0;
    PanelConnectSsid.clear();
    PanelStatusText.clear();
    PanelCancelRequested = false;
    PanelSequence = 0;
    PanelAttempt = TPanelAttempt{};
    ManualFromAdvanced = 0;
    RescanTimerBusy = 0;

    WizardResumeAtTcpIp = 0;
    WizardDhcpMode = 0;
    WizardIpText.clear();
    WizardMaskText.clear();
    WizardGatewayText.clear();
    WizardDnsText.clear();
    WizardDnsAuto = 0;
}
