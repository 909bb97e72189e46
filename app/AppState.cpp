/*
 * Defines each shared global declared in AppState.h with its load-time value, and
 * ResetAppStateForTest puts each one back to that same value. Two flags start set rather than
 * zero: AdapterReady, which worker threads read atomically, and ProfileListDirty, so the main
 * window's profile list is rebuilt on its first pass.
 */
#include "app/AppState.h"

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

std::atomic<std::uint8_t> AdapterReady{1};

ProfileRecord CurrentProfileRecord{};
std::string CurrentProfileName;
std::uint8_t ProfileListDirty = 1;
std::uint8_t ZeroConfigActive = 0;
TProfileView ProfileView;
std::uint8_t NewProfileFromView = 0;
std::uint8_t EditingProfile = 0;
const CertListNode* CertificateListHead = nullptr;
char CertificateBuffer[256] = {};

TSecurityBlock SecurityBlock{};
std::uint8_t Applied8021x = 0;
std::string AppliedEapTypeText;

// Each assignment repeats an initialiser above. A new global needs a line in both places, or tests
// start from a different state than a fresh run.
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
    AdapterReady = 1;
    CurrentProfileRecord = ProfileRecord{};
    CurrentProfileName.clear();
    ProfileListDirty = 1;
    ZeroConfigActive = 0;
    ProfileView.Clear();
    NewProfileFromView = 0;
    EditingProfile = 0;
    CertificateListHead = nullptr;
    // The certificate text is a plain array, so it is zeroed with memset rather than assigned.
    std::memset(CertificateBuffer, 0, sizeof CertificateBuffer);
    SecurityBlock = TSecurityBlock{};
    Applied8021x = 0;
    AppliedEapTypeText.clear();
}
