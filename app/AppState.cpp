#include "app/AppState.h"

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
std::atomic<std::uint8_t> InternetReachable{0};
std::atomic<std::uint8_t> IpReleaseBusy{0};

ProfileRecord CurrentProfileRecord{};
std::string CurrentProfileName;
std::uint8_t ProfileListDirty = 1;
std::uint8_t ZeroConfigActive = 0;
TProfileView ProfileView;

TSecurityBlock SecurityBlock{};
std::uint8_t Applied8021x = 0;
std::string AppliedEapTypeText;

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
    for (std::int32_t& v : DisplayRect)
        v = 0;
    ScanRunning = 0;
    InternetReachable = 0;
    IpReleaseBusy = 0;
    CurrentProfileRecord = ProfileRecord{};
    CurrentProfileName.clear();
    ProfileListDirty = 1;
    ZeroConfigActive = 0;
    ProfileView.Clear();
    SecurityBlock = TSecurityBlock{};
    Applied8021x = 0;
    AppliedEapTypeText.clear();
}
