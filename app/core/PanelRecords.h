// The small-display panel's tables: the networks of its last survey, twenty
// pages of five, and what a connect attempt changed in the profile store.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/core/ProfileRecord.h"

inline constexpr int kPanelPages = 20;
inline constexpr int kPanelRows = 5;
inline constexpr int kPanelEntries = kPanelPages * kPanelRows;

// One network of the panel's survey.
struct TDisplayScanEntry {
    std::string ssid;
    int kind = 0;  // 0 empty, 1 open, 2 protected
    int signal = 0;
    std::string authentication, encryption;
    std::string networkType;  // "Infrastructure" or "IBSS"
    std::string channel;      // decimal
    std::string bssid;        // MacToText
};

// The panel's survey: entry page * 5 + row.
struct TDisplayScanTable {
    int pageCount = 0;
    int currentPage = 0;
    std::array<TDisplayScanEntry, kPanelEntries> entries;
};

// What the running connect attempt did to the store, so that its Cancel
// takes back exactly that: a profile it added, one it overwrote, or the
// stored profile it linked (whose default mark it moved).
struct TPanelAttempt {
    enum Kind { kNothing, kCreated, kOverwrote, kLinked };
    Kind kind = kNothing;
    std::string ssid;
    // The stored record the attempt links: the one it stored, or the stored
    // profile it connected. Reconnect and the re-apply act on this one only.
    TStoredProfileRef record;
    // The bytes that record had before the attempt (kOverwrote: the record
    // its store overwrote; kLinked: the record as stored, before a re-apply
    // changed its authentication), and the records that carried the default
    // mark before the attempt moved it.
    ProfileRecord previous{};
    std::vector<TStoredProfileRef> previousDefaults;
};
