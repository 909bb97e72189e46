/*
 * Checks and converts the advanced-settings values and pushes them to the driver through the QZ_
 * calls. ThresholdValue and ThresholdRefusal validate the threshold texts, and PowerSaveMode and
 * PreambleValue turn control choices into driver codes. ApplyAdvancedSettings writes only the
 * values that differ from what the driver reports, and rescans when the preamble changed.
 */
#include "app/core/AdvancedLogic.h"

#include "app/core/General.h"
#include "platform/qnzlib/qnzlib.h"

namespace {

constexpr int kChannelPlans = 9;  // "FCC" to "TELEC"

}  // namespace

std::optional<int> ThresholdValue(const std::string& text) {
    // Nine digits at most keeps value * 10 within int: 999999999 is the largest text accepted.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

const char* ThresholdRefusal(const std::string& fragmentation, const std::string& rts) {
    const std::optional<int> f = ThresholdValue(fragmentation);
    if (!f || *f < kMinFragmentThreshold || *f > kMaxThreshold)
        return kFragmentRangeText;
    const std::optional<int> r = ThresholdValue(rts);
    // RTS is checked only against the upper bound, so any number from 0 up to kMaxThreshold
    // passes.
    if (!r || *r > kMaxThreshold)
        return kRtsRangeText;
    return nullptr;
}

int PowerSaveMode(bool maximum, bool minimum) {
    if (maximum)
        return 1;
    return minimum ? 2 : 0;
}

// Indices 1 and 2 swap codes: index 1 gives 2, index 2 gives 1, and index 0 gives 0.
int PreambleValue(int index) {
    if (index == 1)
        return 2;
    if (index == 2)
        return 1;
    return index;
}

void ApplyAdvancedSettings(const AdvancedSettings& s) {
    if (s.powerSave != QZ_GetPowerSaveMode())
        QZ_SetPowerSaveMode(s.powerSave);
    // With one wireless mode or none, the mode, preamble and threshold writes are all skipped.
    if (s.modeCount <= 1)
        return;
    if (s.modeIndex == 0 || s.modeIndex == 1) {
        const unsigned char mode = s.modeIndex == 0 ? 1 : 0;
        WaitPumpingMessages(1);
        QZ_SetWirelessMode(mode);
        QZ_SetAdhocDefaultWirelessMode(mode);
    }
    bool preambleChanged = false;
    if (s.preambleIndex >= 0) {
        const int preamble = PreambleValue(s.preambleIndex);
        if (preamble != QZ_GetPreambleMode()) {
            QZ_SetPreambleMode(preamble);
            preambleChanged = true;
        }
    }
    if (s.fragmentation != QZ_GetFragmentationThreshold())
        QZ_SetFragmentationThreshold(s.fragmentation);
    if (s.rts != QZ_GetRTSThreshold())
        QZ_SetRTSThreshold(s.rts);
    if (preambleChanged)
        QZ_Rescan();
}

int DefaultChannelPlanIndex() {
    const int plan = QZ_GetStatusPermanentChannelSet();
    // Plans 0 to 8 are valid list indices; any other value, for example 9 or a negative one, gives
    // -1.
    return plan >= 0 && plan < kChannelPlans ? plan : -1;
}
