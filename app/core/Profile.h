// Connection profiles: the per-user store of up to 100 profiles and applying
// a profile to the adapter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/ProfileRecord.h"
#include "app/core/SecurityBlock.h"

// ---------------------------------------------------------------------------
// The store: values "Profile0", "Profile1", ... under HKEY_CURRENT_USER
// ProfileKeyPath (the hive's root when it is empty), numbered without gaps in store order, and the
// read-only "APProfile". Every operation works on a whole array of 100 records.

using ProfileArray = std::array<ProfileRecord, kMaxProfiles>;

enum class ProfileValueRead {
    Accepted,
    Missing,     // no such value (or no profile key)
    Invalid,     // not a profile envelope; logged
    Unreadable,  // the store itself failed
};

ProfileValueRead ReadProfileValue(std::string_view valueName, bool& last, ProfileRecord& record);
// Writes one envelope as REG_BINARY of 1054 bytes; the registry's result.
long WriteProfileValue(std::string_view valueName, bool last, const ProfileRecord& record);

// Reads the stored profiles in store order, up to the value with the last
// flag or the first missing one. Values that are not valid envelopes are
// skipped (and logged). Returns the count; when the store could not be read
// the count is 0 and *readable false: such a store must not be saved over.
int LoadProfiles(ProfileArray& profiles, bool* readable = nullptr);

// Replaces the stored set by profiles[0 .. count-1] in one transaction: after
// a crash the old or the new set is there. False when nothing was changed.
bool SaveProfiles(const ProfileRecord* profiles, int count);
// Saves of the profile set that succeeded so far: who walks a snapshot of
// the set can tell that it is out of date.
std::uint64_t ProfileSaveCount();

// Exact, case-sensitive, first match; -1 when none.
int FindProfileByName(const ProfileRecord* profiles, int count, std::string_view name);
int FindProfileBySsid(const ProfileRecord* profiles, int count, std::string_view ssid);
int FindDefaultProfile(const ProfileRecord* profiles, int count);
// The default bit on every record of that name, off on all others.
void MarkDefaultProfile(ProfileRecord* profiles, int count, std::string_view name);
// The default bit on record i only.
void MarkDefaultProfileAt(ProfileRecord* profiles, int count, int i);
// Removes the first record of that name, moving the ones behind it down;
// returns the new count.
int RemoveProfileRecord(ProfileRecord* profiles, int count, std::string_view name);
// Removes the record at index i (nothing for an index outside the set).
int RemoveProfileAt(ProfileRecord* profiles, int count, int i);
// Where the set holds the record a road took: at its index while the bytes
// there are the same (the default mark aside, which other roads move), else
// the one record with those bytes (it moved); -1 when it is gone, or when
// two match and neither is at the index.
int LocateProfile(const ProfileRecord* profiles, int count, const TStoredProfileRef& ref);

// Stores a new profile, or overwrites the one with its SSID (asking first
// while the properties dialog shows), makes it the default and applies it.
// True when stored.
bool AddProfile(const ProfileRecord& record);
// How the dialog that built a record has it stored.
struct ProfileStoreRequest {
    // It shows: it asks before overwriting and tells of a full store. A
    // hidden one (the panel's) stores without a box.
    bool dialogShowing = false;
    // The stored record it was opened to edit (index -1: a new profile). An
    // edit overwrites that record while the store holds it; a new profile,
    // or an edit whose record is gone, overwrites the one with its SSID.
    TStoredProfileRef edit;
};
// What a store did: where the record went, and the one it overwrote.
struct ProfileStoreOutcome {
    TStoredProfileRef stored;
    bool overwrote = false;
    ProfileRecord overwritten{};
};
bool AddProfile(const ProfileRecord& record, const ProfileStoreRequest& request,
                ProfileStoreOutcome* outcome = nullptr);
// Makes the first stored profile of that name the only default and applies
// it; an unknown name opens the properties dialog for the selected scan entry.
void ConnectProfile(std::string_view name);

// The main window's profile list as the user sees it: each row's name and
// SSID, in list order, and the selected row (-1: none). Row i stands for
// stored record i only while the rows show the stored set; the buttons check
// that before they act, since two profiles may share a name.
struct ShownProfileRow {
    std::string name;
    std::string ssid;
    bool operator==(const ShownProfileRow&) const = default;
};
struct ShownProfileList {
    std::vector<ShownProfileRow> rows;
    int selected = -1;
};
// What a button made of the selected row.
enum class RowAction {
    Done,
    NothingSelected,
    Stale,   // the list no longer shows the store: nothing changed; refill it
    Failed,  // the store failed or is full; the user was told
};
// Whether the rows show exactly these records, row i as record i.
bool ListShowsProfiles(const ShownProfileList& list, const ProfileRecord* profiles, int count);

// Removes the selected row's record; the list neighbour becomes the default.
// Nothing selected is told while the main window shows. Done: the caller
// deletes the row from the list.
RowAction RemoveSelectedProfile(const ShownProfileList& list);
// Link Profile: the selected row's record becomes the only default and is
// applied; CurrentProfileName, CurrentProfileRecord (zeroed with the name)
// and SelectedListIndex follow it.
RowAction ConnectSelectedProfile(const ShownProfileList& list);
// Edit: CurrentProfileRecord zeroed with the name, EditingProfile and
// EditedProfile set, the view filled from the selected row's record and the
// dialog shown.
RowAction EditSelectedProfile(const ShownProfileList& list);
// Duplicate: a copy of the selected row's record (name and SSID kept, not
// the default mark) after the last; "Profile full !!" at 100.
RowAction DuplicateSelectedProfile(const ShownProfileList& list);
// The stored "APProfile", or the default access-point profile.
void LoadApProfile(ProfileRecord& record);
// Fills ProfileView (and EditedProfile) from the first stored profile of that
// name and shows the properties dialog; nothing when the name is unknown.
void EditProfile(std::string_view name);

struct TProfileView;
// The part of EditProfile that reads the record.
void ProfileToView(const ProfileRecord& record, TProfileView& view);

// What the store asks of the rest of the program beyond the registry, the
// key path and the message-box service: whether the windows that ask show,
// the driver, the apply and the main window's lists. The apply and the
// adapter's SSID default to the driver; the start-up installs the window
// predicates and the dialog; unset members do nothing (no window shows).
struct ProfileStoreHooks {
    std::function<bool()> mainFormShowing;
    std::function<bool()> propertiesPageShowing;
    std::function<void(const ProfileRecord& record)> applyProfile;  // applies this record
    std::function<std::string()> adapterSsid;                       // the adapter's current SSID
    std::function<void()> editSelectedNetwork;
    std::function<void()> showPropertiesPage;
    std::function<void()> deleteSelectedProfileRow;
};
// The hooks in force; ResetProfileHooks puts the defaults back.
ProfileStoreHooks& ProfileHooks();
void ResetProfileHooks();

// ---------------------------------------------------------------------------
// Applying a profile to the adapter.

// The network the adapter is parked on before the radio goes off; sent to
// the driver as it stands (the percent signs are part of the name).
inline constexpr char kDummySsid[] = "URE%%%NBKTVNOQDZXBSLDMRSU554399";
static_assert(sizeof kDummySsid == 32);

// Applies the first record of that name to the adapter; nothing when there
// is none. Every apply supersedes the Set_Service threads of earlier ones.
void ApplyProfile(const ProfileRecord* profiles, int count, std::string_view name);
// Applies this record.
void ApplyProfileRecord(const ProfileRecord& record);
// Disassociates and associates with the dummy network, security off.
void ParkAdapter();
// Connects the access-point profile in access-point mode, else the default
// profile; nothing without one. Does nothing when called again while it runs
// (timers fire inside its wait).
void LinkDefaultProfile();
// Re-sends `block`: from a Set_Service thread while the utility manages the
// adapter outside Windows 2000, else directly.
void ApplySecurityBlock(const TSecurityBlock& block);

// Tests: called inside a save after each value written or removed, with the
// number of such changes so far; false makes the save fail there as a failed
// registry write would.
void SetProfileSaveHookForTest(std::function<bool(int changes)> hook);
