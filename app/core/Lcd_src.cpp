/*
 * Backs a front-panel Wi-Fi connect screen: it fills a paged survey table from scan results, picks
 * captions, signal pictures, page counters and arrows, and checks key input on the key and manual
 * pages. It also tests whether the link to an SSID and an IP address are up, and runs connect
 * sequences that stop when a cancel is requested or a newer sequence starts. Stored profiles are
 * reached through the global PanelAttempt, which remembers what one connect stored, overwrote or
 * marked as default. BeginPanelAttempt or ConnectStoredAt opens an attempt, NotePanelProfileStored
 * records what was stored, and UndoPanelAttempt puts the store back and clears the attempt.
 */
#include "app/core/Lcd_src.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/NetworkpropertyLogic.h"
#include "app/core/Profile.h"
#include "platform/addrlib/addrlib.h"
#include "platform/clock/clock.h"
#include "platform/debuglog/debuglog.h"
#include "platform/text/field.h"

// ---- survey table and paging -------------------------------------------------------

int PanelPageCount(int networks) {
    // Zero or negative counts give no pages rather than one empty page.
    if (networks <= 0)
        return 0;
    // Ceiling division: a partly filled last page counts as a page of its own.
    return networks / kPanelRows + (networks % kPanelRows != 0 ? 1 : 0);
}

// Returns how many slots were filled; a null list fills none but still blanks the table.
int FillDisplayScanTable(const ScanEntry* entries, int count, TDisplayScanTable& table) {
    // The table holds 100 networks; a driver that reports more is cut.
    const int n = entries == nullptr ? 0 : std::clamp(count, 0, kPanelEntries);
    // Every slot is blanked first so networks from an earlier fill do not linger past n; a blank
    // slot has an empty SSID and kind 0.
    for (TDisplayScanEntry& e : table.entries) {
        e.ssid.clear();
        e.kind = 0;
        e.signal = 0;
    }
    table.currentPage = 0;
    table.pageCount = PanelPageCount(n);
    for (int i = 0; i < n; ++i) {
        const ScanEntry& s = entries[i];
        const ScanRow row = MakeScanRow(s, false);
        TDisplayScanEntry& e = table.entries[i];
        e.ssid = row.ssid;
        e.signal = s.signal;
        // Kind 1 is an open network (privacy 0), kind 2 any protected one; 0 stays for unused
        // slots.
        e.kind = s.privacy == 0 ? 1 : 2;
        e.encryption = row.encryption;
        e.authentication = row.authentication;
        e.channel = row.channel;
        e.networkType = row.type;
        e.bssid = row.bssid;
    }
    return n;
}

std::string RowCaption(const std::string& ssid) {
    // A name of 18 characters or more is cut to its first 18 plus "...", so an exactly
    // 18-character name also gets the dots.
    if (ssid.size() < 18)
        return ssid;
    return ssid.substr(0, 18) + "...";
}

const char* ScanSignalPictureName(int percent) {
    static const char* const kNames[] = {"sig2-0.png", "sig2-1.png", "sig2-2.png",
                                         "sig2-3.png", "sig2-4.png", "sig2-5.png"};
    // 0 gives picture 0; 1 to 79 gives 1 + percent/20, so 45 gives 3 and 79 gives 4; 80 and above,
    // and any negative value, give picture 5.
    if (percent == 0)
        return kNames[0];
    if (percent >= 1 && percent < 80)
        return kNames[1 + percent / 20];
    return kNames[5];
}

std::string ScanCounterText(int currentPage, int pageCount) {
    // The page is held zero-based and shown one-based: page 0 of 3 reads "1/3".
    return std::to_string(currentPage + 1) + "/" + std::to_string(pageCount);
}

PanelArrows ArrowsFor(int currentPage, int pageCount) {
    PanelArrows a;
    // With one page or none, the arrows are returned as default-constructed.
    if (pageCount < 2)
        return a;
    // Right shows on every page but the last, left on every page but the first; page 1 of 3 shows
    // both.
    a.right = currentPage + 1 != pageCount;
    a.left = currentPage + 1 != 1;
    return a;
}

bool EntryIsLinked(const TDisplayScanEntry& entry, const LinkInfo& link) {
    // A blank slot never counts as linked; the BSSID text and the SSID must both match the link.
    return !entry.ssid.empty() && entry.bssid == MacToText(link.bssid) && entry.ssid == link.ssid;
}

// ---- key page and manual page ------------------------------------------------------

bool IsHexText(std::string_view text) {
    // Empty text is not hex.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool WepKeyAccepted(std::string_view key) {
    // 5 and 13 characters are the ASCII forms of 40- and 104-bit WEP keys, 10 and 26 their hex
    // forms.
    switch (key.size()) {
        case 5:
        case 13:
            return true;
        // Taken as hex digits: anything else would be stored as garbage bytes.
        case 10:
        case 26:
            return IsHexText(key);
        default:
            return false;
    }
}

bool KeyPageKeyAccepted(const std::string& key, const std::string& confirm, bool wep,
                        bool passphraseTicked, const std::string& passphrase) {
    // Key and confirmation must match before anything else, even when a WEP passphrase replaces
    // the key.
    if (key != confirm)
        return false;
    if (wep) {
        if (passphraseTicked)
            return !passphrase.empty();
        return WepKeyAccepted(key);
    }
    return WpaPassphraseAccepted(key);
}

ManualCheck CheckManualInput(const std::string& ssid, const std::string& encryption,
                             bool passphraseTicked, const std::string& passphrase,
                             const std::string& key, const std::string& confirm) {
    // The order of the checks decides which error is shown when several apply.
    if (ssid.empty())
        return ManualCheck::kWrongSsid;
    // An open network has no key to check.
    if (encryption == "None")
        return ManualCheck::kAccepted;
    const bool wep = encryption == "WEP";
    const bool ticked = wep && passphraseTicked;
    // Unlike KeyPageKeyAccepted, a ticked WEP passphrase skips the key/confirmation comparison
    // entirely.
    if (ticked)
        return passphrase.empty() ? ManualCheck::kWrongKeyEmptied : ManualCheck::kAccepted;
    // A mismatch is kWrongKeyEmptied, two empty fields kWrongKey; a bad WEP key is
    // kWrongKeyEmptied but a bad WPA passphrase kWrongKey.
    if (key != confirm)
        return ManualCheck::kWrongKeyEmptied;
    if (key.empty())
        return ManualCheck::kWrongKey;
    if (wep)
        return WepKeyAccepted(key) ? ManualCheck::kAccepted : ManualCheck::kWrongKeyEmptied;
    return WpaPassphraseAccepted(key) ? ManualCheck::kAccepted : ManualCheck::kWrongKey;
}

WepKeyForm WepKeyFormFor(std::size_t length) {
    // The first member is 0 for the 5- and 10-character forms and 1 otherwise; the second is true
    // only for the 5- and 13-character text forms. Any other length, 26 included, gives {1,
    // false}.
    switch (length) {
        case 5:
            return {0, true};
        case 13:
            return {1, true};
        case 10:
            return {0, false};
        default:
            return {1, false};
    }
}

ManualProfileTexts ManualTextsFor(const std::string& authItem, const std::string& encryptionItem) {
    // Any encryption item other than TKIP is taken as AES for the WPA entries.
    const std::string wpaCipher = encryptionItem == "TKIP" ? "TKIP" : "AES";
    // Open with anything but "None" becomes WEP; an item other than Open, Shared or WPA falls
    // through to WPA2-PSK.
    if (authItem == "Open")
        return {"Open System", encryptionItem == "None" ? "None" : "WEP"};
    if (authItem == "Shared")
        return {"Shared Key", "WEP"};
    if (authItem == "WPA")
        return {"WPA-PSK", wpaCipher};
    return {"WPA2-PSK", wpaCipher};
}

int ManualAuthItemFor(const std::string& authentication, const std::string& encryption) {
    // Open System with WEP gets item 1, the same as Shared Key; an unmatched authentication gets
    // item 3.
    if (authentication == "Open System")
        return encryption == "WEP" ? 1 : 0;
    if (authentication == "Shared Key")
        return 1;
    if (authentication == "WPA-PSK")
        return 2;
    return 3;
}

ManualAuthLayout ManualAuthLayoutFor(int authItem) {
    // Items 2 and 3 offer the same TKIP/AES list and differ only in the second member, 0 against
    // 1.
    switch (authItem) {
        case 0:
            return {{"None", "WEP"}, 0, false, false, true};
        case 1:
            return {{"WEP"}, 0, true, true, true};
        case 2:
            return {{"TKIP", "AES"}, 0, true, false, false};
        default:
            return {{"TKIP", "AES"}, 1, true, false, false};
    }
}

std::string NextStatusText(std::string text) {
    // The dots grow by one per call and wrap: once six dots are present the last six characters
    // go, so "Linking......" becomes "Linking.".
    if (text.find("......") != std::string::npos)
        text.erase(text.size() - 6);
    text += ".";
    return text;
}

bool Needs8021xLogin(const std::string& authentication) {
    // Authentication text naming 802.1x without PSK, such as "WPA2-802.1x", needs a login;
    // "WPA2-802.1x-PSK" does not.
    return authentication.find("802.1x") != std::string::npos &&
           authentication.find("PSK") == std::string::npos;
}

// ---- the link ------------------------------------------------------------------------

bool PanelLinkedTo(const std::string& ssid) {
    // With no media the link info is not read at all; an empty SSID never counts as linked.
    if (QZ_GetStatusMediaStatus() == 0)
        return false;
    const LinkInfo link = ReadLinkInfo();
    return link.state != 0 && !ssid.empty() && link.ssid == ssid;
}

bool PanelAddressKnown() {
    unsigned char mac[QZ_MAC_SIZE] = {};
    QZ_GetMacAddress(mac);
    IpInformation info{};
    if (GetIpInformation(mac, &info) == 0)
        return false;
    return qz::FieldText(info.ip) != "0.0.0.0";
}

// ---- the store -----------------------------------------------------------------------

namespace {

// The stored set, or null when it cannot be read (it must not be saved over).
std::unique_ptr<ProfileArray> LoadStore(int& count) {
    auto profiles = std::make_unique<ProfileArray>();
    bool readable = true;
    // readable is separate from count, so a readable empty store gives 0 profiles and is not null.
    count = LoadProfiles(*profiles, &readable);
    if (!readable)
        return nullptr;
    return profiles;
}

// Where the store holds the attempt's record for `ssid`; -1 when it has none
// for that network or the record is gone.
int AttemptRecordIndex(const ProfileArray& profiles, int count, const std::string& ssid) {
    // An attempt on another SSID owns no record here.
    if (PanelAttempt.ssid != ssid)
        return -1;
    return LocateProfile(profiles.data(), count, PanelAttempt.record);
}

// The profile Reconnect links: the attempt's own record; an attempt without
// one takes the first of that SSID.
int ReconnectIndex(const ProfileArray& profiles, int count, const std::string& ssid) {
    // An attempt that has a record uses only that record; if it is gone the result is -1, with no
    // fallback to the first profile of the SSID.
    if (PanelAttempt.ssid == ssid && PanelAttempt.record.index >= 0)
        return AttemptRecordIndex(profiles, count, ssid);
    return FindProfileBySsid(profiles.data(), count, ssid);
}

// The records that carry the default mark.
std::vector<TStoredProfileRef> DefaultRecords(const ProfileArray& profiles, int count) {
    std::vector<TStoredProfileRef> out;
    for (int i = 0; i < count; ++i) {
        if (ProfileIsDefault(profiles[i]))
            out.push_back({i, profiles[i]});
    }
    return out;
}

// A new attempt on `ssid`; this set shows where the default mark was before it.
void StartAttempt(const ProfileArray& profiles, int count, const std::string& ssid) {
    // Clears kind, record and previous so nothing of an earlier attempt survives.
    PanelAttempt = TPanelAttempt{};
    PanelAttempt.ssid = ssid;
    PanelAttempt.previousDefaults = DefaultRecords(profiles, count);
}

// Record i becomes the only default, is saved and applied, and is the one
// the attempt links from now on. An attempt that stored nothing for that
// network links a stored profile: it keeps the record's bytes and the mark
// as they were, for its Cancel.
void ConnectStoredAt(ProfileArray& profiles, int count, int index, const std::string& ssid) {
    // An attempt already open on this SSID is kept so Cancel still undoes what it stored;
    // otherwise the record is copied before it is marked, for restoring later.
    if (PanelAttempt.kind == TPanelAttempt::kNothing || PanelAttempt.ssid != ssid) {
        StartAttempt(profiles, count, ssid);
        PanelAttempt.kind = TPanelAttempt::kLinked;
        PanelAttempt.previous = profiles[index];
    }
    const std::string name = qz::FieldText(profiles[index].name);
    MarkDefaultProfileAt(profiles.data(), count, index);
    // A failed save is only logged; the profile is still marked, applied and taken as current.
    if (!SaveProfiles(profiles.data(), count))
        qz::DebugLog("TuvKB_LCD: the default mark of " + name + " could not be saved");
    ProfileListDirty = 1;
    // The record reference is taken after marking, so it carries the record as marked.
    PanelAttempt.record = {index, profiles[index]};
    ApplyProfileRecord(profiles[index]);
    CurrentProfileName = name;
}

}  // namespace

bool PanelProfileStored(const std::string& ssid) {
    int count = 0;
    auto profiles = LoadStore(count);
    // An unreadable store counts as not stored.
    return profiles && ReconnectIndex(*profiles, count, ssid) >= 0;
}

bool ConnectStoredProfileBySsid(const std::string& ssid) {
    int count = 0;
    auto profiles = LoadStore(count);
    if (!profiles)
        return false;
    // Takes the first profile of the SSID, not the attempt's own record as Reconnect does.
    const int index = FindProfileBySsid(profiles->data(), count, ssid);
    if (index < 0)
        return false;
    ConnectStoredAt(*profiles, count, index, ssid);
    return true;
}

bool ReconnectStoredProfile(const std::string& ssid) {
    int count = 0;
    auto profiles = LoadStore(count);
    if (!profiles)
        return false;
    const int index = ReconnectIndex(*profiles, count, ssid);
    if (index < 0)
        return false;
    ConnectStoredAt(*profiles, count, index, ssid);
    return true;
}

void BeginPanelAttempt(const std::string& ssid) {
    int count = 0;
    auto profiles = LoadStore(count);
    // With an unreadable store the attempt starts without previous defaults, so its Cancel cannot
    // restore the default mark.
    if (!profiles) {
        PanelAttempt = TPanelAttempt{};
        PanelAttempt.ssid = ssid;
        return;
    }
    StartAttempt(*profiles, count, ssid);
}

void NotePanelProfileStored(const ProfileStoreOutcome& outcome) {
    // The store's outcome decides whether Cancel removes the record or writes the overwritten
    // bytes back.
    PanelAttempt.kind = outcome.overwrote ? TPanelAttempt::kOverwrote : TPanelAttempt::kCreated;
    PanelAttempt.previous = outcome.overwritten;
    PanelAttempt.record = outcome.stored;
}

bool UndoPanelAttempt() {
    // The attempt is copied and cleared first, so every return leaves no attempt and a second
    // Cancel returns false.
    const TPanelAttempt attempt = PanelAttempt;
    PanelAttempt = TPanelAttempt{};
    if (attempt.kind == TPanelAttempt::kNothing)
        return false;
    int count = 0;
    auto profiles = LoadStore(count);
    if (!profiles)
        return false;
    // The attempt's own record, where it is now; one the user removed or
    // changed meanwhile is left alone, and so is every other of its SSID.
    const int index = LocateProfile(profiles->data(), count, attempt.record);
    if (index < 0) {
        qz::DebugLog(
            "TuvKB_LCD: the profile of the attempt is no longer stored; Cancel leaves "
            "the profiles as they are");
        return false;
    }
    // A copy of the loaded store, compared at the end to tell whether anything changed.
    const auto before = std::make_unique<ProfileArray>(*profiles);
    // The mark is the attempt's to put back only while its record holds it:
    // a profile the user made the default meanwhile keeps it.
    const bool markMoved = ProfileIsDefault((*profiles)[index]);
    std::vector<TStoredProfileRef> defaults = attempt.previousDefaults;
    if (attempt.kind == TPanelAttempt::kCreated) {
        // Removing the record shifts later records down by one, so saved default references past
        // it are moved down to match.
        count = RemoveProfileAt(profiles->data(), count, index);
        for (TStoredProfileRef& d : defaults) {
            if (d.index > index)
                --d.index;
        }
    } else {
        // The previous bytes come back with the current default bit kept; the mark is settled in
        // the next step.
        ProfileRecord restored = attempt.previous;
        restored.flagsB =
            static_cast<std::uint8_t>((restored.flagsB & ~ProfileFlagsB::kDefault) |
                                      ((*profiles)[index].flagsB & ProfileFlagsB::kDefault));
        (*profiles)[index] = restored;
    }
    if (markMoved) {
        // Every mark is cleared and the old defaults are set again where they can still be
        // located; ones no longer stored are skipped.
        for (int i = 0; i < count; ++i)
            (*profiles)[i].flagsB &= static_cast<std::uint8_t>(~ProfileFlagsB::kDefault);
        for (const TStoredProfileRef& d : defaults) {
            const int at = LocateProfile(profiles->data(), count, d);
            if (at >= 0)
                (*profiles)[at].flagsB |= ProfileFlagsB::kDefault;
        }
    }
    // The whole array is compared, slots beyond count included; a removed record always differs,
    // so kCreated always saves.
    if (attempt.kind != TPanelAttempt::kCreated &&
        std::memcmp(before->data(), profiles->data(), sizeof *before) == 0) {
        return false;  // it linked the profile as stored: nothing to put back
    }
    // On a failed save nothing is written and the attempt is already cleared, so Cancel cannot be
    // retried.
    if (!SaveProfiles(profiles->data(), count)) {
        qz::DebugLog("TuvKB_LCD: the profiles could not be saved on cancel");
        return false;
    }
    ProfileListDirty = 1;
    return true;
}

bool ReapplyStoredProfile(const std::string& ssid, bool sharedKey) {
    int count = 0;
    auto profiles = LoadStore(count);
    if (!profiles)
        return false;
    const int index = AttemptRecordIndex(*profiles, count, ssid);
    if (index < 0)
        return false;
    ProfileRecord& record = (*profiles)[index];
    // The auth field is rewritten only for records whose encryption value is 1 and that are not
    // 802.1x: 1 for shared key, 0 otherwise.
    if (ProfileEncryption(record) == 1 && !Profile8021x(record)) {
        const std::uint8_t auth = sharedKey ? 1 : 0;
        record.flagsA = static_cast<std::uint8_t>((record.flagsA & ~ProfileFlagsA::kAuthMask) |
                                                  (auth << ProfileFlagsA::kAuthShift));
        if (!SaveProfiles(profiles->data(), count))
            qz::DebugLog("TuvKB_LCD: the re-applied profile could not be saved");
        ProfileListDirty = 1;
        // The reference is refreshed so later lookups find the rewritten record.
        PanelAttempt.record = {index, record};
    }
    // Applied whether or not the record was rewritten.
    ApplyProfileRecord(record);
    return true;
}

// ---- connect sequences -----------------------------------------------------------------

int BeginPanelSequence() {
    PanelCancelRequested = false;
    // Any older sequence still running sees its number differ and stops at its next check.
    return ++PanelSequence;
}

bool PanelSequenceGoesOn(int sequence) {
    return !PanelCancelRequested.load() && sequence == PanelSequence;
}

// Checks before and after waiting, so a cancel or a newer sequence during the wait ends it.
bool PanelSequenceWait(int sequence, unsigned ms) {
    if (!PanelSequenceGoesOn(sequence))
        return false;
    qz::WaitPumping(ms, &PanelCancelRequested);
    return PanelSequenceGoesOn(sequence);
}

AutoLinkHold::AutoLinkHold() {
    // The count stays raised for the whole lifetime of the hold, so nested holds add up.
    ++AutoLinkHeld;
}

AutoLinkHold::~AutoLinkHold() {
    --AutoLinkHeld;
}

PanelWaitEnd RunPanelWait(int sequence, const PanelWaitPlan& plan) {
    // Copied once, so a change of PanelConnectSsid does not redirect a running wait.
    const std::string ssid = PanelConnectSsid;
    int polls = 0;
    for (;;) {
        if (!PanelSequenceGoesOn(sequence))
            return PanelWaitEnd::kStopped;
        // Phase one polls the link every 100 ms: at poll 50 (about 5 s) it can re-apply the
        // profile, and at poll 150 (about 15 s) it fails unless linkAt150Succeeds and the link is
        // up then.
        if (PanelLinkedTo(ssid))
            break;
        if (!PanelSequenceWait(sequence, 100))
            return PanelWaitEnd::kStopped;
        ++polls;
        if (polls == 50 && plan.reapplyAt50)
            ReapplyStoredProfile(ssid, plan.sharedKeyAt50);
        if (polls >= 150) {
            if (plan.linkAt150Succeeds && PanelLinkedTo(ssid))
                return PanelWaitEnd::kSuccess;
            return PanelWaitEnd::kFailure;
        }
    }
    // Phase two checks up to 1000 times, about every 10 ms, for an address; losing the link
    // disassociates and fails.
    for (int i = 0; i < 1000; ++i) {
        if (!PanelSequenceGoesOn(sequence))
            return PanelWaitEnd::kStopped;
        if (PanelAddressKnown())
            return PanelWaitEnd::kSuccess;
        if (!PanelLinkedTo(ssid)) {
            QZ_Disassociate();
            return PanelWaitEnd::kFailure;
        }
        if (!PanelSequenceWait(sequence, 10))
            return PanelWaitEnd::kStopped;
    }
    // Linked without an address in time: as good as done.
    return PanelWaitEnd::kSuccess;
}
