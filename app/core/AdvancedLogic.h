// The advanced radio settings of the "Available Network" page apart from the
// form: the threshold checks, the values sent to the adapter by "Apply" and
// those "Set Default" puts into the controls.
#pragma once

#include <optional>
#include <string>

inline constexpr char kFragmentRangeText[] =
    "The range of Fragment Threshold is between 256 - 2432!!";
inline constexpr char kRtsRangeText[] = "The range of RTS Threshold is between 0 - 2432!!";

inline constexpr int kMinFragmentThreshold = 256;
inline constexpr int kMaxThreshold = 2432;

// A threshold edit's text as a whole decimal number; nullopt for an empty
// text or one that is not a number (the key filter lets punctuation through).
std::optional<int> ThresholdValue(const std::string& text);
// The refusal of "Apply" for the two threshold texts, the fragmentation
// threshold first; nullptr when both are whole numbers in range.
const char* ThresholdRefusal(const std::string& fragmentation, const std::string& rts);

// Power save of the three radio buttons: 0 none (also when none is checked),
// 1 maximum, 2 minimum.
int PowerSaveMode(bool maximum, bool minimum);

// What the controls say when "Apply" sends them; -1 for a list without a
// selection.
struct AdvancedSettings {
    int powerSave = 0;
    int modeCount = 0;  // items in the wireless-mode list
    int modeIndex = -1;
    int preambleIndex = -1;
    int fragmentation = kMaxThreshold;
    int rts = kMaxThreshold;
};

// Sends what differs from the adapter: the power-save mode; and only while
// the wireless-mode list holds more than one item the mode (list index 0 is
// driver mode 1, index 1 mode 0; other indexes have no mode), the preamble
// (index 1 is driver value 2, index 2 value 1), the two thresholds, and a
// rescan after a preamble change.
void ApplyAdvancedSettings(const AdvancedSettings& settings);

// The list index of a driver preamble value is swapped likewise.
int PreambleValue(int index);

// Index of the channel-plan list for the adapter's permanent channel set;
// -1 (nothing selected) for a set outside the list's nine items.
int DefaultChannelPlanIndex();
