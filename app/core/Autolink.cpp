#include "app/core/Autolink.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/Information.h"
#include "app/core/Profile.h"
#include "app/core/Siteservey.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/text/field.h"

namespace {

// The save count of the profile set the list was built from: a save since
// ends the walk, so a corrected key or a removed profile is not tried.
std::uint64_t g_builtFromSave = 0;

void EndWalk() {
    AutoLinkPos = 0;
    AutoLinkListBuilt = 0;
}

void BuildList() {
    AutoLinkListBuilt = 1;
    g_builtFromSave = ProfileSaveCount();
    std::vector<ScanEntry> entries(QZ_MAX_SURVEY);
    int scanned = QZ_SiteSurveyEx(entries.data(), 0);
    scanned = std::max(0, std::min(scanned, static_cast<int>(QZ_MAX_SURVEY)));
    // On the heap: a hundred records (100 KB) would leave the stack's pages
    // resident for the life of the program.
    const auto ownProfiles = std::make_unique<ProfileArray>();
    ProfileArray& profiles = *ownProfiles;
    AutoLinkProfileCount = LoadProfiles(profiles);
    // Only the loaded records are read below; copying all hundred would keep
    // 100 KB of untouched records resident.
    std::copy_n(profiles.begin(), AutoLinkProfileCount, AutoLinkProfiles);
    AutoLinkCount = 0;
    AutoLinkPos = 0;
    if (scanned == 0 || AutoLinkProfileCount == 0)
        return;
    for (int s = 0; s < scanned && AutoLinkCount < kMaxProfiles; ++s) {
        const std::string ssid = qz::FieldText(entries[s].ssid);
        for (int p = 0; p < AutoLinkProfileCount && AutoLinkCount < kMaxProfiles; ++p) {
            if (qz::FieldText(AutoLinkProfiles[p].ssid) == ssid)
                AutoLinkList[AutoLinkCount++] = p;
        }
    }
}

}  // namespace

void AutoLinkStep() {
    if (AdapterReady.load() == 0)
        return;
    std::string state, type;
    LinkInfo link{};
    LinkUp = GetLinkStateText(state, type, link);
    if (LinkUp.load() != 0 || RadioOff != 0) {
        EndWalk();
        return;
    }
    // Windows zero configuration manages the adapter, or a connect sequence
    // of the panel is under way: nothing is applied, and the walk waits.
    if (ZeroConfigActive != 0 || AutoLinkHeld > 0)
        return;
    if (AutoLinkListBuilt != 0 && g_builtFromSave != ProfileSaveCount())
        EndWalk();
    if (AutoLinkListBuilt != 0 && AutoLinkPos >= AutoLinkCount) {
        EndWalk();
        return;
    }
    if (AutoLinkListBuilt == 0)
        BuildList();
    if (AutoLinkCount == 0) {
        EndWalk();
        return;
    }
    // The listed record itself: a look-up by name would find the first of
    // two profiles named alike.
    const ProfileRecord& record = AutoLinkProfiles[AutoLinkList[AutoLinkPos]];
    ApplyProfileRecord(record);
    CurrentProfileName = qz::FieldText(record.name);
    ++AutoLinkPos;
}
