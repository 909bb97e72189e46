/*
 * Answers the launcher's two questions from the driver library and the stored profiles, and reads
 * the keyboard display's rectangle from a library loaded at call time. The compare answer matches
 * survey SSIDs against stored profile SSIDs. The status answer checks the shared adapter flags
 * before it asks the driver for link information. None of the three keeps anything between calls.
 */
#include "app/core/Hostproduct.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/core/AppState.h"
#include "app/core/Profile.h"
#include "platform/qnzlib/qnzlib.h"

namespace {

// Cuts a fixed-size field at its first NUL or at its size, whichever comes first, so a field
// without a terminator is never read past its end.
std::string_view Text(const char* field, std::size_t size) {
    return {field, strnlen(field, size)};
}

}  // namespace

std::string LauncherCompareAnswer() {
    auto entries = std::make_unique<ScanEntry[]>(QZ_MAX_SURVEY);
    const int found = QZ_SiteSurveyEx(entries.get(), 0);
    // The library promises at most 100; a larger count must not read past them.
    const int scanned = std::clamp(found, 0, static_cast<int>(QZ_MAX_SURVEY));
    auto profiles = std::make_unique<ProfileArray>();
    const int stored = LoadProfiles(*profiles);
    // Returns on the first survey SSID that equals any stored profile SSID byte for byte. No
    // match, or a negative count from the survey (clamped to 0), gives the No answer.
    for (int i = 0; i < scanned; ++i) {
        const std::string_view ssid = Text(entries[i].ssid, sizeof entries[i].ssid);
        for (int j = 0; j < stored; ++j) {
            const ProfileRecord& p = (*profiles)[static_cast<std::size_t>(j)];
            if (ssid == Text(p.ssid, sizeof p.ssid))
                return "MarvokZPDLauncher_WLANCompare_YES";
        }
    }
    return "MarvokZPDLauncher_WLANCompare_No";
}

std::string LauncherStatusAnswer() {
    // Without a ready adapter, the device-manager state is checked before the missing-card state.
    if (AdapterReady.load() == 0) {
        if (AdapterDisabledInDeviceManager != 0)
            return "WLAN_Status_Disable";
        if (AdapterMissing != 0)
            return "WLAN_Status_NoCard";
        return {};
    }
    if (RadioOff != 0)
        return "WLAN_Status_RFOFF";
    const bool media = QZ_GetStatusMediaStatus() != 0;
    std::uint32_t state = 0;
    std::uint32_t type = 0;
    char ssid[QZ_SSID_SIZE + 3] = {};
    unsigned char bssid[QZ_MAC_SIZE] = {};
    QZ_GetStatusLinkInfo(&state, &type, ssid, bssid);
    if (state == 0)
        return "WLAN_Status_Checking";
    if (state == 1 && media)
        return InternetReachable.load() == 1 ? "WLAN_Status_Connected" : "WLAN_Status_LinkInternet";
    if (state == 2 && media) {
        // Media was non-zero on the first read; this second read picks between linked and unlinked
        // ad hoc.
        return QZ_GetStatusMediaStatus() != 0 ? "WLAN_Status_AdHocMode"
                                              : "WLAN_Status_AdHocMode_NoLink";
    }
    return "WLAN_Status_Disconnected";
}

bool ReadDisplayRect(std::int32_t (&rect)[4]) {
    const std::string path = ProgramFolder + "libLcdBridge.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    using GetRect = int (*)(std::int32_t*);
    auto* get = reinterpret_cast<GetRect>(dlsym(library, "Get5LCDRectPos"));
    if (get != nullptr) {
        // Zeroed so that an export that writes nothing leaves zeros. Its return value is not
        // looked at, so true means only that the export was found.
        std::memset(rect, 0, sizeof rect);
        get(rect);
    }
    dlclose(library);
    return get != nullptr;
}
