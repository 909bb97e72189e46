// Prepares a private registry for the soak run: the machine and user as after
// an earlier start of this installation, and one stored open profile for
// "CoffeeHouse-Guest" as the default, so the program links to it by itself.
#include <cstdio>
#include <string>

#include "app/core/AppState.h"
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

}  // namespace

int main() {
    const std::string user = qz::osinfo::UserName();
    ProfileKeyPath = "SOFTWARE\\HZX7300Pro\\" + user;
    ProfileRecord r{};
    qz::SetFieldText(r.name, "CoffeeHouse");
    qz::SetFieldText(r.ssid, "CoffeeHouse-Guest");
    r.flagsA = ProfileFlagsA::kInfrastructure;  // open system, no privacy
    r.flagsB = ProfileFlagsB::kDefault;         // no encryption
    r.channel = 99;
    const bool ok = SetText(Hive::LocalMachine, "SOFTWARE\\QnzWake", "FirstTime", "0") &&
                    SetText(Hive::LocalMachine, "SOFTWARE\\HZX7300UISta", "InstallCount", "1") &&
                    SetText(Hive::CurrentUser, "SOFTWARE\\HZX7300Sta\\" + user, "BackCount", "1") &&
                    SaveProfiles(&r, 1);
    if (!ok) {
        std::fprintf(stderr, "soak_seed: %s\n", LastErrorText().c_str());
        return 1;
    }
    return 0;
}
