// Unit Lcd_src: the small-display panel's work that needs no widgets: its
// survey table and paging, the checks of its key and manual pages, the store
// changes of a connect attempt and the wait every connect sequence ends in.
// The form (TTuvKB_LCD_Form) reads its controls and calls these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/PanelRecords.h"
#include "app/core/Siteservey.h"
#include "platform/qnzlib/qnzlib.h"

// ---- survey table and paging -------------------------------------------------------

// Pages for a number of networks: five a page, 0 for none.
int PanelPageCount(int networks);
// A survey into the table: SSID, kind and signal of all 100 entries cleared,
// then the networks in survey order (at most 100), current page 0. Returns
// the number of networks taken.
int FillDisplayScanTable(const ScanEntry* entries, int count, TDisplayScanTable& table);
// A row's caption: an SSID of 18 characters or more as its first 18 and "...".
std::string RowCaption(const std::string& ssid);
// The scan row's signal picture: "sig2-0.png" for 0, then one step for each
// 20 per cent up to "sig2-5.png" (also for values out of range).
const char* ScanSignalPictureName(int percent);
// "1/3": current page + 1 of the page count.
std::string ScanCounterText(int currentPage, int pageCount);
struct PanelArrows {
    bool left = false;
    bool right = false;
};
// Which paging arrows show: none for fewer than two pages, else no arrow
// beyond either end.
PanelArrows ArrowsFor(int currentPage, int pageCount);
// The entry is the linked network: same BSSID text and SSID.
bool EntryIsLinked(const TDisplayScanEntry& entry, const LinkInfo& link);

// ---- key page and manual page ------------------------------------------------------

// Every character a hex digit (and at least one).
bool IsHexText(std::string_view text);
// A WEP key as typed: 5 or 13 characters, or 10 or 26 hex digits.
bool WepKeyAccepted(std::string_view key);
// The key page's check. A WEP network takes a key or, with the manual page's
// passphrase box ticked, a passphrase that is not empty; the others a WPA
// passphrase (8 to 63 printable ASCII characters). Key and confirmation must
// be equal.
bool KeyPageKeyAccepted(const std::string& key, const std::string& confirm, bool wep,
                        bool passphraseTicked, const std::string& passphrase);

enum class ManualCheck {
    kAccepted,
    kWrongSsid,        // "Incorrect SSID."
    kWrongKeyEmptied,  // "Incorrect Network Key."; both key edits emptied
    kWrongKey,         // "Incorrect Network Key."; the edits stay
};
inline constexpr char kManualWrongSsidText[] = "Incorrect SSID.";
inline constexpr char kManualWrongKeyText[] = "Incorrect Network Key.";
// The manual page's check, by its encryption text ("None" checks no key; the
// passphrase box counts for "WEP" only, where it is offered).
ManualCheck CheckManualInput(const std::string& ssid, const std::string& encryption,
                             bool passphraseTicked, const std::string& passphrase,
                             const std::string& key, const std::string& confirm);

// How the properties dialog takes a WEP key of this length: Key_Length item
// (0 64 bits, 1 128 bits) and ASCII or hex.
struct WepKeyForm {
    int lengthItem = 1;
    bool ascii = false;
};
WepKeyForm WepKeyFormFor(std::size_t length);

// The profile texts of the manual page's choices.
struct ManualProfileTexts {
    std::string authentication;
    std::string encryption;
};
ManualProfileTexts ManualTextsFor(const std::string& authItem, const std::string& encryptionItem);
// The Manual_Auth item a scanned network presets: 0 Open, 1 Shared, 2 WPA,
// 3 WPA2.
int ManualAuthItemFor(const std::string& authentication, const std::string& encryption);
// What a Manual_Auth item shows.
struct ManualAuthLayout {
    std::vector<std::string> encryptions;
    int chosen = 0;
    bool keyFields = false;
    bool passphraseGroup = false;  // the box, its cover and label (not the edit)
    bool resetKeyIndex = false;
};
ManualAuthLayout ManualAuthLayoutFor(int authItem);

// The message page's text one step of dots on: six dots start again at one.
std::string NextStatusText(std::string text);
// An authentication of the survey that needs an 802.1x login and no key.
bool Needs8021xLogin(const std::string& authentication);

inline constexpr char kConnectingText[] = "Connecting";
inline constexpr char kCheckingKeyText[] = "Checking Network Key";
inline constexpr char kUnableText[] = "Unable to create connection.";
inline constexpr char kManualFailureText[] =
    "Unable to create connection.Please check the input data or the internet connection of the "
    "wireless device.";
inline constexpr char k8021xText[] =
    "This network needs an 802.1x login; set it up in the configuration utility.";
inline constexpr char kZeroConfigText[] = "Windows Zero Config manages the adapter.";

// ---- the link ------------------------------------------------------------------------

// The adapter reports media and is linked to `ssid`.
bool PanelLinkedTo(const std::string& ssid);
// The adapter holds an address other than 0.0.0.0.
bool PanelAddressKnown();

// ---- the store -----------------------------------------------------------------------

struct ProfileStoreOutcome;

// The stored profile Reconnect links: the attempt's own record while the
// store holds it; without one, the first of that SSID.
bool PanelProfileStored(const std::string& ssid);
// Connects the first stored profile of that SSID: the only default, saved,
// applied; CurrentProfileName names it and the attempt links it, keeping its
// bytes and the default mark as they were for a Cancel. False when none is
// stored.
bool ConnectStoredProfileBySsid(const std::string& ssid);
// Reconnect: connects the profile PanelProfileStored finds, as above.
bool ReconnectStoredProfile(const std::string& ssid);
// A new attempt on `ssid`: forgets the last one's record and notes the
// default profile.
void BeginPanelAttempt(const std::string& ssid);
// The attempt has stored its profile: it either added or overwrote one.
void NotePanelProfileStored(const ProfileStoreOutcome& outcome);
// Cancel: removes the profile the attempt added, or puts back the bytes of
// the one it overwrote or linked, each where the store holds it now; while
// the attempt's record holds the default mark, the mark goes back to the
// records that had it. A record the user changed meanwhile, and every other
// record, is left alone. True when the store changed.
bool UndoPanelAttempt();
// The 50th-poll apply: the attempt's record for `ssid`, a WEP one with its
// authentication set to shared key (`sharedKey`) or open system, stored and
// applied. False when the store no longer holds it.
bool ReapplyStoredProfile(const std::string& ssid, bool sharedKey);

// ---- connect sequences -----------------------------------------------------------------

// Starts a sequence: it supersedes every running one. Returns its number.
int BeginPanelSequence();
// The sequence may go on: not cancelled, not superseded.
bool PanelSequenceGoesOn(int sequence);
// Waits `ms` unless the sequence is cancelled meanwhile; false when it may
// not go on.
bool PanelSequenceWait(int sequence, unsigned ms);
// Holds the automatic connection off while a sequence runs.
class AutoLinkHold {
public:
    AutoLinkHold();
    ~AutoLinkHold();
    AutoLinkHold(const AutoLinkHold&) = delete;
    AutoLinkHold& operator=(const AutoLinkHold&) = delete;
};

enum class PanelWaitEnd {
    kStopped,  // cancelled or superseded: the sequence ends silently
    kSuccess,  // linked with an address, or no address in time
    kFailure,  // no link, or the link lost before an address
};
struct PanelWaitPlan {
    // The 50th link poll re-applies the stored profile (key page, Reconnect).
    bool reapplyAt50 = false;
    bool sharedKeyAt50 = false;
    // A link at the 150th poll counts as success (key and manual pages).
    bool linkAt150Succeeds = false;
};
// The link stage (up to 150 polls of 100 ms) and the address stage (up to
// 1000 polls of 10 ms) on PanelConnectSsid. A lost link disassociates.
PanelWaitEnd RunPanelWait(int sequence, const PanelWaitPlan& plan);
