// Prepares a private registry for the main window's end-to-end run: the
// machine and user as after an earlier start of this installation, and one
// stored WPA2-PSK profile for "Zenith-5G" as the default. With an SSID as its
// argument the default is an open profile of that network instead (the soak
// benchmark links to an open network by itself).
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/AppState.h"
#include "app/core/Kmsm_1x.h"
#include "app/core/Profile.h"
#include "app/core/ProfileRecord.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "platform/text/field.h"

using namespace qz::reg;

namespace {

bool SetText(Hive hive, const std::string& path, const char* name, const char* text) {
    HKey key;
    return RegCreateKey(hive, path, key) == ERROR_SUCCESS &&
           RegSetString(key, name, text) == ERROR_SUCCESS;
}

ProfileRecord WpaProfile() {
    const std::string ssid = "Zenith-5G";
    const std::string passphrase = "correct horse battery";
    ProfileRecord r{};
    qz::SetFieldText(r.name, "Zenith");
    qz::SetFieldText(r.ssid, ssid);
    r.flagsA = ProfileFlagsA::kInfrastructure | ProfileFlagsA::kPrivacy |
               (3 << ProfileFlagsA::kAuthShift);                                  // WPA2-PSK
    r.flagsB = (3 << ProfileFlagsB::kEncryptionShift) | ProfileFlagsB::kDefault;  // AES
    r.channel = 99;
    qz::SetFieldText(r.passphrase, passphrase);
    r.passphraseLength = static_cast<std::uint32_t>(passphrase.size());
    std::uint8_t pmk[40] = {};
    PassphraseToPsk(passphrase.data(), passphrase.size(), ssid.data(), ssid.size(), pmk);
    std::memcpy(r.pmk, pmk, sizeof r.pmk);
    return r;
}

ProfileRecord OpenProfile(const std::string& ssid) {
    ProfileRecord r{};
    qz::SetFieldText(r.name, ssid);
    qz::SetFieldText(r.ssid, ssid);
    r.flagsA = ProfileFlagsA::kInfrastructure;  // open system, no privacy
    r.flagsB = ProfileFlagsB::kDefault;         // no encryption
    r.channel = 99;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string user = qz::osinfo::UserName();
    ProfileKeyPath = "SOFTWARE\\HZX7300Pro\\" + user;
    ProfileRecord r = argc > 1 ? OpenProfile(argv[1]) : WpaProfile();
    const bool ok = SetText(Hive::LocalMachine, "SOFTWARE\\QnzWake", "FirstTime", "0") &&
                    SetText(Hive::LocalMachine, "SOFTWARE\\HZX7300UISta", "InstallCount", "1") &&
                    SetText(Hive::CurrentUser, "SOFTWARE\\HZX7300Sta\\" + user, "BackCount", "1") &&
                    SaveProfiles(&r, 1);
    if (!ok) {
        std::fprintf(stderr, "seed_registry: %s\n", LastErrorText().c_str());
        return 1;
    }
    return 0;
}
