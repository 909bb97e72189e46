/*
 * Keeps the Wi-Fi profile set in the current user's registry key, one binary value per profile,
 * and applies a chosen profile to the adapter through the QZ driver calls. Each record is stored
 * in a fixed-size envelope holding the magic, the format version, a last flag and the raw record
 * bytes. LoadProfiles reads numbered values until one is missing or one is flagged last, and
 * SaveProfiles rewrites the whole set inside a registry transaction. The store operations (add,
 * connect, remove, edit, duplicate) load a fresh array, change it, move the default mark where
 * they need to and save it back. The connecting ones then call ApplyProfileRecord, which fills the
 * shared SecurityBlock in one of five branches and sends it through ApplySecurityBlock.
 * ProfileHooks holds the window predicates, dialogs and the apply step as std::function values, so
 * the store works without the forms.
 */
#include "app/core/Profile.h"

#include <memory>
#include <string>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/Setservice.h"
#include "platform/debuglog/debuglog.h"
#include "platform/msgbox/msgbox.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = qz::reg;

// The first four bytes of every envelope; DecodeProfileEnvelope compares them with memcmp, so no
// terminator is involved, and a value without them is rejected as BadMagic.
constexpr char kMagic[4] = {'T', 'a', 'r', 'n'};
// The highest value index a store of the original could hold.
constexpr int kValueIndexLimit = 1000;

using namespace qz::msgbox;

// Called by SaveProfiles after each value it sets or deletes, with the running change count; a
// false return abandons the save before Commit, so none of that save lands.
std::function<bool(int)> g_saveHook;
// Counts only saves whose transaction committed; ProfileSaveCount reports it.
std::uint64_t g_saveCount = 0;

// Index 0 gives "Profile0". The set is numbered densely from 0, and LoadProfiles stops at the
// first missing name, so a gap hides every value after it.
std::string ValueName(int index) {
    return "Profile" + std::to_string(index);
}

// An unset predicate counts as not showing, so without the forms no box that depends on a window
// ever appears.
bool Showing(const std::function<bool()>& predicate) {
    return predicate && predicate();
}

// Tells the user that the store failed: in a box while the main window
// shows, else once a run; the log always gets it.
void ReportStoreFailure(const std::string& what) {
    std::string text = what;
    // The registry's error text is added on its own line only when there is any.
    const std::string detail = reg::LastErrorText();
    if (!detail.empty())
        text += ":\n" + detail;
    if (Showing(ProfileHooks().mainFormShowing)) {
        qz::DebugLog("Profile: " + text);
        Show(text, "Profile", MB_ICONSTOP);
    } else {
        ReportRegistryErrorOnce(text);
    }
}

// Writers pass create=true so the first save makes the key. Readers only open it, so a missing key
// gives ERROR_FILE_NOT_FOUND, which every reader treats as an empty store rather than a failure.
long OpenProfileKey(reg::HKey& key, bool create) {
    return create ? reg::RegCreateKey(reg::Hive::CurrentUser, ProfileKeyPath, key)
                  : reg::RegOpenKeyEx(reg::Hive::CurrentUser, ProfileKeyPath, key);
}

// What the store needs without the forms; the start-up adds the window
// predicates and the dialog.
ProfileStoreHooks DefaultHooks() {
    ProfileStoreHooks hooks;
    hooks.applyProfile = [](const ProfileRecord& record) { ApplyProfileRecord(record); };
    // strnlen bounds the read to the buffer, so the string stays within QZ_SSID_SIZE even when the
    // driver fills every byte without a terminator.
    hooks.adapterSsid = [] {
        char ssid[QZ_SSID_SIZE] = {};
        QZ_GetSSID(ssid);
        return std::string(ssid, strnlen(ssid, sizeof ssid));
    };
    return hooks;
}

// Reads one value into an envelope-sized buffer and sorts the result. Not found gives Missing. A
// value longer than the buffer (ERROR_MORE_DATA) gives Invalid. Any other read error gives
// Unreadable, and a value that fails to decode gives Invalid. `record` and `last` are written only
// on Accepted, which lets LoadProfiles reuse a slot after a rejected value.
ProfileValueRead ReadValue(const reg::HKey& key, const std::string& name, bool& last,
                           ProfileRecord& record) {
    ProfileEnvelope envelope;
    std::uint32_t type = 0;
    std::uint32_t size = sizeof envelope;
    const long rc = reg::RegQueryValueEx(key, name, &type, &envelope, &size);
    if (rc == reg::ERROR_FILE_NOT_FOUND)
        return ProfileValueRead::Missing;
    // Starts as WrongSize so the ERROR_MORE_DATA path, which never decodes, logs that reason.
    EnvelopeError error = EnvelopeError::WrongSize;
    if (rc == reg::ERROR_SUCCESS) {
        error = DecodeProfileEnvelope(type, &envelope, size, record, last);
        if (error == EnvelopeError::None)
            return ProfileValueRead::Accepted;
    } else if (rc != reg::ERROR_MORE_DATA) {
        qz::DebugLog("Profile: cannot read \"" + name + "\": " + reg::LastErrorText());
        return ProfileValueRead::Unreadable;
    }
    qz::DebugLog("Profile: value \"" + name + "\" skipped: " + EnvelopeErrorText(error));
    return ProfileValueRead::Invalid;
}

}  // namespace

// Built from DefaultHooks on the first call and kept for the run; the start-up assigns the window
// predicates and dialogs into this same object.
ProfileStoreHooks& ProfileHooks() {
    static ProfileStoreHooks hooks = DefaultHooks();
    return hooks;
}

// Drops everything assigned since start-up, leaving only the apply step and the adapter SSID
// reader.
void ResetProfileHooks() {
    ProfileHooks() = DefaultHooks();
}

void SetProfileSaveHookForTest(std::function<bool(int)> hook) {
    g_saveHook = std::move(hook);
}

// ---------------------------------------------------------------------------
// Codec

ProfileEnvelope EncodeProfileEnvelope(const ProfileRecord& record, bool last) {
    // The record's bytes are copied verbatim, so the stored layout is exactly the in-memory layout
    // of ProfileRecord.
    ProfileEnvelope envelope;
    std::memcpy(envelope.magic, kMagic, sizeof kMagic);
    envelope.version = kProfileFormatVersion;
    envelope.last = last ? 1 : 0;
    std::memcpy(envelope.record, &record, sizeof record);
    return envelope;
}

const char* EnvelopeErrorText(EnvelopeError error) {
    // Text for the log only; the return after the switch covers a value outside the enumerators.
    switch (error) {
        case EnvelopeError::None:
            return "valid";
        case EnvelopeError::WrongType:
            return "not a binary value";
        case EnvelopeError::WrongSize:
            return "not 1054 bytes long";
        case EnvelopeError::BadMagic:
            return "not a profile";
        case EnvelopeError::BadVersion:
            return "unknown format version";
    }
    return "invalid";
}

EnvelopeError DecodeProfileEnvelope(std::uint32_t type, const void* data, std::size_t size,
                                    ProfileRecord& record, bool& last) {
    // The checks run in the order type, size, magic, version, and the first failing one decides
    // the error. Fields are read by offsetof from the raw bytes, so `data` need not be aligned as
    // an envelope. `last` is true only when its byte is exactly 1; a 2, for example, reads as not
    // last.
    if (type != reg::REG_BINARY)
        return EnvelopeError::WrongType;
    if (size != sizeof(ProfileEnvelope) || data == nullptr)
        return EnvelopeError::WrongSize;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::memcmp(bytes + offsetof(ProfileEnvelope, magic), kMagic, sizeof kMagic) != 0) {
        return EnvelopeError::BadMagic;
    }
    if (bytes[offsetof(ProfileEnvelope, version)] != kProfileFormatVersion) {
        return EnvelopeError::BadVersion;
    }
    last = bytes[offsetof(ProfileEnvelope, last)] == 1;
    std::memcpy(&record, bytes + offsetof(ProfileEnvelope, record), sizeof record);
    return EnvelopeError::None;
}

// ---------------------------------------------------------------------------
// Values

ProfileValueRead ReadProfileValue(std::string_view valueName, bool& last, ProfileRecord& record) {
    // Reads one named value outside the numbered set, such as "APProfile". A missing key gives
    // Missing, as a missing value does.
    reg::HKey key;
    const long rc = OpenProfileKey(key, false);
    if (rc == reg::ERROR_FILE_NOT_FOUND)
        return ProfileValueRead::Missing;
    if (rc != reg::ERROR_SUCCESS) {
        qz::DebugLog("Profile: cannot open the profile key: " + reg::LastErrorText());
        return ProfileValueRead::Unreadable;
    }
    return ReadValue(key, std::string(valueName), last, record);
}

// Returns the registry code instead of a bool. A successful set is flushed before returning. One
// value needs no transaction.
long WriteProfileValue(std::string_view valueName, bool last, const ProfileRecord& record) {
    reg::HKey key;
    long rc = OpenProfileKey(key, true);
    if (rc != reg::ERROR_SUCCESS)
        return rc;
    const ProfileEnvelope envelope = EncodeProfileEnvelope(record, last);
    rc = reg::RegSetValueEx(key, valueName, reg::REG_BINARY, &envelope, sizeof envelope);
    if (rc == reg::ERROR_SUCCESS)
        rc = reg::RegFlushKey(key);
    return rc;
}

// Packs the accepted records from profiles[0] and returns their number. Example: Profile0 valid,
// Profile1 of the wrong size, Profile2 valid with last=1. Index 0 goes to slot 0, index 1 is
// skipped with slot 1 left alone, and index 2 lands in slot 1, giving 2. `*readable` turns false
// only when the key exists but cannot be opened or a read fails unexpectedly; the result is then 0
// and the array contents are meaningless.
int LoadProfiles(ProfileArray& profiles, bool* readable) {
    if (readable)
        *readable = true;
    reg::HKey key;
    const long rc = OpenProfileKey(key, false);
    if (rc == reg::ERROR_FILE_NOT_FOUND)
        return 0;
    if (rc == reg::ERROR_SUCCESS) {
        int count = 0;
        // Stops at kValueIndexLimit names or kMaxProfiles accepted records, whichever comes first;
        // values beyond are never looked at.
        for (int i = 0; i < kValueIndexLimit && count < kMaxProfiles; ++i) {
            bool last = false;
            const ProfileValueRead read = ReadValue(key, ValueName(i), last, profiles[count]);
            if (read == ProfileValueRead::Missing)
                break;
            if (read == ProfileValueRead::Unreadable) {
                // -1 marks the failed read so the code below reports the store unreadable instead
                // of returning a partial count.
                count = -1;
                break;
            }
            // An invalid value costs only itself: the ones behind it are read.
            if (read != ProfileValueRead::Accepted)
                continue;
            ++count;
            if (last)
                break;
        }
        if (count >= 0)
            return count;
    } else {
        qz::DebugLog("Profile: cannot open the profile key: " + reg::LastErrorText());
    }
    if (readable)
        *readable = false;
    return 0;
}

// Writes Profile0 to Profile(count-1), setting last only on the final one, then deletes every
// higher numbered value below the limit. A count of 0 writes nothing and deletes all, which
// LoadProfiles reads back as an empty set. Negative or oversize counts, and a null array with
// records, are refused before the key is touched.
bool SaveProfiles(const ProfileRecord* profiles, int count) {
    if (count < 0 || count > kMaxProfiles || (count > 0 && profiles == nullptr)) {
        qz::DebugLog("Profile: refusing to save " + std::to_string(count) + " profiles");
        return false;
    }
    reg::HKey key;
    if (OpenProfileKey(key, true) != reg::ERROR_SUCCESS)
        return false;

    // The new set and the removal of the old surplus land together or not at
    // all, so a crash or a failed write never leaves fewer profiles.
    reg::Transaction transaction;
    if (!transaction.Active())
        return false;
    int changes = 0;
    for (int i = 0; i < count; ++i) {
        // The last flag lets LoadProfiles stop at the end of the set without probing further
        // names.
        const ProfileEnvelope envelope = EncodeProfileEnvelope(profiles[i], i == count - 1);
        if (reg::RegSetValueEx(key, ValueName(i), reg::REG_BINARY, &envelope, sizeof envelope) !=
            reg::ERROR_SUCCESS) {
            return false;
        }
        // `changes` counts each real set or delete, so a test can make the save fail at exactly
        // the Nth change.
        if (g_saveHook && !g_saveHook(++changes))
            return false;
    }
    for (int i = count; i < kValueIndexLimit; ++i) {
        const long rc = reg::RegDeleteValue(key, ValueName(i));
        // A value that was already absent is no change and is not counted.
        if (rc == reg::ERROR_FILE_NOT_FOUND)
            continue;
        if (rc != reg::ERROR_SUCCESS)
            return false;
        if (g_saveHook && !g_saveHook(++changes))
            return false;
    }
    if (transaction.Commit() != reg::ERROR_SUCCESS)
        return false;
    // Bumped only after a successful Commit, never for a save abandoned earlier.
    ++g_saveCount;
    return true;
}

std::uint64_t ProfileSaveCount() {
    return g_saveCount;
}

// ---------------------------------------------------------------------------
// Look-ups on an array

int FindProfileByName(const ProfileRecord* profiles, int count, std::string_view name) {
    // Exact comparison of the field's text; with duplicate names the first record wins.
    for (int i = 0; i < count; ++i) {
        if (qz::FieldText(profiles[i].name) == name)
            return i;
    }
    return -1;
}

// The first record with this SSID wins; StoreTarget relies on that for a new record whose SSID is
// already stored.
int FindProfileBySsid(const ProfileRecord* profiles, int count, std::string_view ssid) {
    for (int i = 0; i < count; ++i) {
        if (qz::FieldText(profiles[i].ssid) == ssid)
            return i;
    }
    return -1;
}

// Only the first marked record counts, so LinkDefaultProfile applies that one even if several
// carry the mark.
int FindDefaultProfile(const ProfileRecord* profiles, int count) {
    for (int i = 0; i < count; ++i) {
        if (ProfileIsDefault(profiles[i]))
            return i;
    }
    return -1;
}

// Every record with the name gets the mark and every other loses it, so same-named records would
// all end up marked.
void MarkDefaultProfile(ProfileRecord* profiles, int count, std::string_view name) {
    for (int i = 0; i < count; ++i) {
        if (qz::FieldText(profiles[i].name) == name) {
            profiles[i].flagsB |= ProfileFlagsB::kDefault;
        } else {
            profiles[i].flagsB &= ~ProfileFlagsB::kDefault;
        }
    }
}

// Exactly one record ends up marked when i is in range; an i outside 0..count-1 clears the mark
// everywhere.
void MarkDefaultProfileAt(ProfileRecord* profiles, int count, int i) {
    for (int k = 0; k < count; ++k) {
        if (k == i) {
            profiles[k].flagsB |= ProfileFlagsB::kDefault;
        } else {
            profiles[k].flagsB &= ~ProfileFlagsB::kDefault;
        }
    }
}

// An unknown name gives -1, which RemoveProfileAt treats as out of range, returning count
// unchanged.
int RemoveProfileRecord(ProfileRecord* profiles, int count, std::string_view name) {
    return RemoveProfileAt(profiles, count, FindProfileByName(profiles, count, name));
}

// Shifts the later records down one and zeroes the freed last slot. Example: count 4, i 1 moves
// records 2 and 3 to 1 and 2, clears slot 3 and returns 3. memmove handles the overlap; for i =
// count-1 it moves zero bytes.
int RemoveProfileAt(ProfileRecord* profiles, int count, int i) {
    if (i < 0 || i >= count)
        return count;
    std::memmove(&profiles[i], &profiles[i + 1], sizeof(ProfileRecord) * (count - i - 1));
    profiles[count - 1] = ProfileRecord{};
    return count - 1;
}

namespace {

// Byte-for-byte comparison with the default bit cleared in both copies, because connecting or
// removing moves the mark while the record itself stays the same.
bool SameBesidesDefault(const ProfileRecord& a, const ProfileRecord& b) {
    ProfileRecord x = a, y = b;
    x.flagsB &= ~ProfileFlagsB::kDefault;
    y.flagsB &= ~ProfileFlagsB::kDefault;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace

// Finds where a remembered record sits now. Its old index is kept if the bytes there still match.
// Otherwise the only matching record anywhere is returned, and -1 when none or several match, or
// when the ref is empty. Example: ref {2, R} after a removal moved R to 1: slot 2 differs, the
// scan finds R only at 1, so the result is 1.
int LocateProfile(const ProfileRecord* profiles, int count, const TStoredProfileRef& ref) {
    if (ref.index < 0)
        return -1;
    if (ref.index < count && SameBesidesDefault(profiles[ref.index], ref.record))
        return ref.index;
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (!SameBesidesDefault(profiles[i], ref.record))
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Store operations

namespace {

// Goes through the hook, so without an apply step set nothing touches the adapter.
void Apply(const ProfileRecord& record) {
    const auto& apply = ProfileHooks().applyProfile;
    if (apply)
        apply(record);
}

void RunHook(const std::function<void()>& hook) {
    if (hook)
        hook();
}

// Loads the store into a fresh array; null (after telling the user) when it
// could not be read.
std::unique_ptr<ProfileArray> LoadForChange(int& count) {
    // Every change starts from the store as it is now, not from what a window last showed.
    auto profiles = std::make_unique<ProfileArray>();
    bool readable = true;
    // LoadProfiles returns 0 when the store is unreadable, so callers test the null pointer, never
    // the count.
    count = LoadProfiles(*profiles, &readable);
    if (readable)
        return profiles;
    ReportStoreFailure("The stored profiles could not be read");
    return nullptr;
}

// Saves the set; false, after telling the user, when that did not work.
bool SaveOrReport(const ProfileRecord* profiles, int count) {
    if (SaveProfiles(profiles, count))
        return true;
    ReportStoreFailure("The profiles could not be saved");
    return false;
}

// Where a record goes: the edited record while the store holds it, else the
// one with the record's SSID; -1 for a new place.
int StoreTarget(const ProfileArray& profiles, int count, const ProfileRecord& record,
                const TStoredProfileRef& edit) {
    // Looked up before the edit check because it is both the fallback target and part of the log
    // text below.
    const int bySsid = FindProfileBySsid(profiles.data(), count, qz::FieldText(record.ssid));
    if (edit.index >= 0) {
        const int index = LocateProfile(profiles.data(), count, edit);
        if (index >= 0)
            return index;
        const std::string where = bySsid >= 0
                                      ? "it goes over \"" + qz::FieldText(profiles[bySsid].name) +
                                            "\", the first profile of its SSID"
                                      : std::string("it goes in as a new profile");
        qz::DebugLog("Profile: the edited profile is no longer stored; " + where);
    }
    return bySsid;
}

// The body of AddProfile without its closing list update. The set is read
// after the pumped wait and read again after the overwrite question, so a
// save made meanwhile (a timer, another window) is not overwritten.
// `ask`: the dialog that built the record shows and asks before overwriting;
// `tellFull`: "Profile full !!" may show (while the main window does).
bool StoreProfile(const ProfileRecord& record, bool ask, bool tellFull,
                  const TStoredProfileRef& edit, ProfileStoreOutcome& outcome) {
    WaitPumpingMessages(1);
    const std::string name = qz::FieldText(record.name);
    int count = 0;
    auto profiles = LoadForChange(count);
    if (!profiles)
        return false;
    int index = StoreTarget(*profiles, count, record, edit);
    if (index >= 0 && ask) {
        if (Show("Profile exist !!\nDo you want to overwrite it ?", "Profile",
                 MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return false;
        }
        // The index is worked out again on the reloaded set; if the edited record or the SSID is
        // gone by now, the record goes in as a new one without a second question.
        profiles = LoadForChange(count);
        if (!profiles)
            return false;
        index = StoreTarget(*profiles, count, record, edit);
    }
    // A new record is appended at slot count while there is room; a full set refuses it.
    if (index < 0) {
        if (count >= kMaxProfiles) {
            if (tellFull && Showing(ProfileHooks().mainFormShowing)) {
                Show("Profile full !!", "Profile", MB_ICONSTOP);
            }
            return false;
        }
        index = count++;
    } else {
        // The replaced bytes are kept for a caller that needs to restore them, as a connect
        // attempt's Cancel does through TPanelAttempt.
        outcome.overwrote = true;
        outcome.overwritten = (*profiles)[index];
    }
    (*profiles)[index] = record;
    // The record just written, not every one of its name: LinkDefaultProfile
    // takes the first default.
    MarkDefaultProfileAt(profiles->data(), count, index);
    if (!SaveOrReport(profiles->data(), count))
        return false;
    // Index and bytes as saved, default bit included; LocateProfile ignores that bit when it looks
    // for the record later.
    outcome.stored = {index, (*profiles)[index]};
    // With ZeroConfigActive the record is saved but not applied, and CurrentProfileName keeps its
    // old value.
    if (!ZeroConfigActive) {
        // The record just written, also when an earlier one has its name.
        Apply((*profiles)[index]);
        CurrentProfileName = name;
    }
    return true;
}

// Saves the set with its new default mark and applies record i. The
// connection is what the user asked for; a failed save is reported but does
// not stop it.
void SaveAndApply(ProfileArray& profiles, int count, int i) {
    // The save's result is not checked; SaveOrReport has already told the user.
    SaveOrReport(profiles.data(), count);
    Apply(profiles[i]);
    CurrentProfileName = qz::FieldText(profiles[i].name);
}

// Loads the store and runs `act` on it with the selected row's index while
// the rows still show the store; else what kept the button from acting: the
// store could not be read (the user was told), nothing is selected, or the
// list is stale.
RowAction ActOnSelectedRow(const ShownProfileList& list,
                           const std::function<RowAction(ProfileArray&, int, int)>& act) {
    // Loaded before the selection is checked, so an unreadable store is reported even when no row
    // is selected.
    int count = 0;
    auto profiles = LoadForChange(count);
    if (!profiles)
        return RowAction::Failed;
    if (list.selected < 0)
        return RowAction::NothingSelected;
    // A row index only names the right record while the list shows the stored names and SSIDs in
    // the same order; anything else is Stale and nothing is changed.
    if (list.selected >= static_cast<int>(list.rows.size()) ||
        !ListShowsProfiles(list, profiles->data(), count)) {
        qz::DebugLog("Profile: the list does not show the stored profiles; row " +
                     std::to_string(list.selected) + " left alone");
        return RowAction::Stale;
    }
    return act(*profiles, count, list.selected);
}

// Turns the save result into the row result; a failure has already been reported.
RowAction SaveForRow(const ProfileArray& profiles, int count) {
    return SaveOrReport(profiles.data(), count) ? RowAction::Done : RowAction::Failed;
}

// Fills the view from the record and shows the properties dialog.
void ShowForEdit(const ProfileRecord& record) {
    // Cleared first so fields that ProfileToView leaves alone, such as the EAP text of a record
    // without 802.1x, do not keep an earlier profile's values.
    ProfileView.Clear();
    ProfileToView(record, ProfileView);
    RunHook(ProfileHooks().showPropertiesPage);
}

}  // namespace

// Requires the same count and, row by row in order, the same name and SSID text. Other fields are
// not compared, so stores that differ only in keys still match.
bool ListShowsProfiles(const ShownProfileList& list, const ProfileRecord* profiles, int count) {
    if (static_cast<int>(list.rows.size()) != count)
        return false;
    for (int i = 0; i < count; ++i) {
        const ShownProfileRow stored{qz::FieldText(profiles[i].name),
                                     qz::FieldText(profiles[i].ssid)};
        if (list.rows[i] != stored)
            return false;
    }
    return true;
}

namespace {

// Fills `outcome` only on success and resets it to empty otherwise. The row-delete hook and the
// dirty flag run whether or not anything was stored, a declined overwrite included.
bool AddProfile(const ProfileRecord& record, bool ask, bool tellFull, const TStoredProfileRef& edit,
                ProfileStoreOutcome* outcome) {
    // Copies: the caller's record is usually CurrentProfileRecord, which
    // handlers run inside the wait may rebuild.
    const ProfileRecord copy = record;
    const TStoredProfileRef target = edit;
    ProfileStoreOutcome done;
    const bool result = StoreProfile(copy, ask, tellFull, target, done);
    if (outcome != nullptr)
        *outcome = result ? done : ProfileStoreOutcome{};
    RunHook(ProfileHooks().deleteSelectedProfileRow);
    ProfileListDirty = 1;
    return result;
}

}  // namespace

// Asks before overwriting only while the properties page shows. The full box is allowed, and shows
// only while the main window does.
bool AddProfile(const ProfileRecord& record) {
    return AddProfile(record, Showing(ProfileHooks().propertiesPageShowing), true,
                      TStoredProfileRef{}, nullptr);
}

// The request's dialog flag drives both the overwrite question and the full box.
bool AddProfile(const ProfileRecord& record, const ProfileStoreRequest& request,
                ProfileStoreOutcome* outcome) {
    return AddProfile(record, request.dialogShowing, request.dialogShowing, request.edit, outcome);
}

// Connects the first profile of the name. An unknown name opens the edit-network hook instead and
// saves nothing; an unreadable store returns after the report.
void ConnectProfile(std::string_view name) {
    int count = 0;
    auto profiles = LoadForChange(count);
    if (!profiles)
        return;
    const int index = FindProfileByName(profiles->data(), count, name);
    if (index < 0) {
        RunHook(ProfileHooks().editSelectedNetwork);
        return;
    }
    // The record linked, not every one of its name.
    MarkDefaultProfileAt(profiles->data(), count, index);
    SaveAndApply(*profiles, count, index);
}

// Before removing, the mark moves to the next row, or to the previous one when the last row goes;
// indices are still the pre-removal ones. Example: count 3, row 0 marks row 1, which becomes row 0
// after the shift; row 2 marks row 1. With count 1 nothing is marked and the set ends empty.
RowAction RemoveSelectedProfile(const ShownProfileList& list) {
    const RowAction result = ActOnSelectedRow(list, [](ProfileArray& profiles, int count, int row) {
        const int neighbour = row != count - 1 ? row + 1 : std::max(row - 1, 0);
        if (count > 1)
            MarkDefaultProfileAt(profiles.data(), count, neighbour);
        return SaveForRow(profiles, RemoveProfileAt(profiles.data(), count, row));
    });
    // Only the empty selection gets a box; Stale returns quietly, and Failed has already been
    // reported.
    if (result == RowAction::NothingSelected && Showing(ProfileHooks().mainFormShowing)) {
        Show("No Item be selected!!", "Error", MB_ICONSTOP);
    }
    return result;
}

// Links the selected row, marks it default and saves; CurrentProfileRecord is reset so it holds
// only the name.
RowAction ConnectSelectedProfile(const ShownProfileList& list) {
    return ActOnSelectedRow(list, [](ProfileArray& profiles, int count, int row) {
        SelectedListIndex = row;
        CurrentProfileName = qz::FieldText(profiles[row].name);
        CurrentProfileRecord = ProfileRecord{};
        qz::SetFieldText(CurrentProfileRecord.name, CurrentProfileName);
        MarkDefaultProfileAt(profiles.data(), count, row);
        SaveAndApply(profiles, count, row);
        return RowAction::Done;
    });
}

// EditedProfile gives StoreTarget this exact record through LocateProfile, so OK overwrites it
// even if the dialog changed its name or SSID.
RowAction EditSelectedProfile(const ShownProfileList& list) {
    return ActOnSelectedRow(list, [](ProfileArray& profiles, int, int row) {
        CurrentProfileRecord = ProfileRecord{};
        qz::SetFieldText(CurrentProfileRecord.name, qz::FieldText(profiles[row].name));
        EditingProfile = 1;
        // The dialog's OK overwrites this record, not the first of its SSID.
        EditedProfile = {row, profiles[row]};
        ShowForEdit(profiles[row]);
        return RowAction::Done;
    });
}

// The copy is appended at slot count; since it keeps the name, FindProfileByName still finds the
// original first.
RowAction DuplicateSelectedProfile(const ShownProfileList& list) {
    return ActOnSelectedRow(list, [](ProfileArray& profiles, int count, int row) {
        if (count >= kMaxProfiles) {
            Show("Profile full !!", "Profile", MB_ICONSTOP);
            return RowAction::Failed;
        }
        // The copy keeps the name and the SSID; the default stays where it is.
        profiles[count] = profiles[row];
        profiles[count].flagsB &= ~ProfileFlagsB::kDefault;
        return SaveForRow(profiles, count + 1);
    });
}

// An APProfile value that is missing, unreadable or invalid gives a built record: a fixed name,
// the adapter's SSID, channel 1, infrastructure, and authentication value 2, which ProfileToView
// shows as WPA-PSK for an infrastructure record. This record is returned, not stored.
void LoadApProfile(ProfileRecord& record) {
    bool last = false;
    if (ReadProfileValue("APProfile", last, record) == ProfileValueRead::Accepted)
        return;
    record = ProfileRecord{};
    qz::SetFieldText(record.name, "Access Point Mode");
    const auto& ssid = ProfileHooks().adapterSsid;
    // An SSID has at most 32 characters.
    qz::SetFieldText(record.ssid, std::string_view(ssid ? ssid() : std::string()).substr(0, 32));
    record.channel = 1;
    record.flagsA = ProfileFlagsA::kInfrastructure | (2 << ProfileFlagsA::kAuthShift);
}

// Turns a record into the dialog's text fields. For 802.1x records the 802.1x text replaces the
// authentication text chosen in the switch. WEP copies all four keys into both the key buffers and
// the key copies. WPA modes put the passphrase, cut one byte short of the buffer, into buffer 0
// and clear the rest. An open record leaves the key fields as they were.
void ProfileToView(const ProfileRecord& r, TProfileView& view) {
    static const char* const kEncryption[] = {"None", "WEP", "TKIP", "AES"};
    static const char* const kEap[] = {"MD5", "GTC", "TLS", "LEAP", "TTLS", "PEAP"};
    view.name = qz::FieldText(r.name);
    view.ssid = qz::FieldText(r.ssid);
    view.channel = std::to_string(r.channel);
    view.keyIndex = ProfileWepKeyIndex(r);
    const bool infrastructure = ProfileInfrastructure(r);
    view.networkType = infrastructure ? "Infrastructure" : "IBSS";
    switch (ProfileAuthentication(r)) {
        case 0:
            view.authentication = "Open System";
            break;
        case 1:
            view.authentication = "Shared Key";
            break;
        case 2:
            view.authentication = infrastructure ? "WPA-PSK" : "WPA-None";
            break;
        default:
            view.authentication = "WPA2-PSK";
            break;
    }
    if (Profile8021x(r)) {
        // Kind 0 reads as WPA; every other kind, 2 included, reads as WPA2.
        view.authentication = Profile8021xKind(r) == 0 ? "WPA 802.1x" : "WPA2 802.1x";
    }
    const int encryption = ProfileEncryption(r);
    view.encryption = kEncryption[encryption];
    if (encryption == 1) {
        for (int i = 0; i < 4; ++i) {
            std::memcpy(view.keyBuffers[i], r.wepKey[i], sizeof r.wepKey[i]);
            std::memcpy(view.keyCopies[i], r.wepKey[i], sizeof r.wepKey[i]);
            view.keyLengths[i] = ProfileWepKeyLength(r, i);
        }
    } else if (encryption >= 2) {
        // Room is kept for a terminator in the view's 100-byte buffer.
        const std::string_view passphrase =
            ProfilePassphrase(r).substr(0, sizeof view.keyBuffers[0] - 1);
        for (int i = 0; i < 4; ++i) {
            std::memset(view.keyBuffers[i], 0, sizeof view.keyBuffers[i]);
            view.keyLengths[i] = 0;
        }
        std::memcpy(view.keyBuffers[0], passphrase.data(), passphrase.size());
        view.keyLengths[0] = static_cast<int>(passphrase.size());
    }
    if (Profile8021x(r)) {
        const int eap = ProfileEapMethod(r);
        // A code above PEAP shows as MD5, and only TTLS and PEAP set an inner method index.
        view.eapName = eap <= 5 ? kEap[eap] : "MD5";
        if (eap == 4)
            view.innerMethodIndex = ProfileTtlsInnerMethod(r);
        if (eap == 5)
            view.innerMethodIndex = ProfilePeapInnerMethod(r);
        view.userName = qz::FieldText(r.userName);
        view.identity = qz::FieldText(r.identity);
        view.password = qz::FieldText(r.password);
        view.certificateIndex = ProfileCertificateIndex(r);
        view.certificateText = qz::FieldText(r.certificate);
    }
}

// Opens the first record of the name. An unknown name or an unreadable store leaves the view
// cleared and no dialog. Unlike EditSelectedProfile, it does not set EditingProfile or
// CurrentProfileRecord.
void EditProfile(std::string_view name) {
    ProfileView.Clear();
    int count = 0;
    auto profiles = LoadForChange(count);
    if (!profiles)
        return;
    const int index = FindProfileByName(profiles->data(), count, name);
    if (index < 0)
        return;
    EditedProfile = {index, (*profiles)[index]};
    ShowForEdit((*profiles)[index]);
}

// ---------------------------------------------------------------------------
// Applying a profile to the adapter

namespace {

// Codes of QZ_SetAuthenticaionMode.
enum AuthCode : std::uint32_t {
    kAuthOpen = 0,
    kAuthShared = 1,
    kAuthWpaPskTkip = 3,
    kAuthWpa2PskAes = 4,
    kAuthWpaNone = 5,
    kAuthWpaPskAes = 6,
    kAuthWpa2PskTkip = 7,
    kAuthWpa1xTkip = 8,
    kAuthWpa1xAes = 9,
    kAuthWpa21xTkip = 10,
    kAuthWpa21xAes = 11,
    kAuthThird1x = 12,
};

// Codes of QZ_SetEncryptionStatus.
enum EncryptionCode : std::uint32_t {
    kEncWep = 0,
    kEncDisabled = 1,
    kEncTkip = 4,
    kEncAes = 6,
};

// Encryption and EAP method values of the record's flag bytes.
constexpr int kProfileTkip = 2;
constexpr int kProfileAes = 3;
enum EapCode { kEapMd5, kEapGtc, kEapTls, kEapLeap, kEapTtls, kEapPeap };

// The all-stations address of an ad hoc group key.
constexpr std::uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// A record channel equal to this never goes to QZ_SetChannel; in AP mode it turns automatic
// channel selection on.
constexpr std::uint16_t kAutomaticChannel = 99;

// The ad hoc key is built in a QzAddKey and copied into SecurityBlock.addKey, so that field must
// hold one; the PSK request goes out with the request size the driver call uses.
static_assert(sizeof SecurityBlock.addKey >= sizeof(QzAddKey));
static_assert(sizeof(QzPskRequest) == QZ_CUSTOM_REQUEST_SIZE);

// The radio settings go out again unchanged, as the driver wants them after
// a change of network type.
void ResendRadioSettings() {
    QZ_SetPowerSaveMode(QZ_GetPowerSaveMode());
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    QZ_GetRates(&a, &b, &c, &d, &e);
    // A nonzero first rate value goes back as 1; the other four go back unchanged.
    QZ_SetRates(a != 0 ? 1 : 0, b, c, d, e);
    QZ_SetPreambleMode(QZ_GetPreambleMode());
}

// The EAP number of the driver's 802.1x calls; a code above PEAP is PEAP.
int EapNumber(const ProfileRecord& r) {
    // Example: TTLS with inner method 2 gives 7; PEAP with inner method 1 gives 11.
    switch (ProfileEapMethod(r)) {
        case kEapMd5:
            return 1;
        case kEapGtc:
            return 2;
        case kEapTls:
            return 3;
        case kEapLeap:
            return 4;
        case kEapTtls:
            return 5 + ProfileTtlsInnerMethod(r);
        default:
            return 10 + ProfilePeapInnerMethod(r);
    }
}

const char* EapTypeText(const ProfileRecord& r) {
    static const char* const kNames[] = {"MD5", "GTC", "TLS", "LEAP", "TTLS", "PEAP"};
    // Codes above PEAP read as "PEAP", keeping the index inside the table.
    return kNames[std::min(ProfileEapMethod(r), static_cast<int>(kEapPeap))];
}

// Slot numbers as the calls use them: 2 identity, 1 certificate, 3 password, 4 user name. TLS
// sends the identity and the certificate. MD5, GTC and LEAP send the identity and the password.
// TTLS and PEAP send all four, then the tunnel with both inner methods.
void SendEapStrings(const ProfileRecord& r) {
    const int eap = ProfileEapMethod(r);
    QZ_Set_8021x_conf(qz::FieldText(r.identity).c_str(), 2);
    if (eap == kEapTls) {
        QZ_Set_8021x_conf(qz::FieldText(r.certificate).c_str(), 1);
        return;
    }
    QZ_Set_8021x_conf(qz::FieldText(r.password).c_str(), 3);
    if (eap < kEapTtls)
        return;
    QZ_Set_8021x_conf(qz::FieldText(r.certificate).c_str(), 1);
    QZ_Set_8021x_conf(qz::FieldText(r.userName).c_str(), 4);
    QZ_Set_8021x_tunnle(eap, ProfileTtlsInnerMethod(r), ProfilePeapInnerMethod(r));
}

void SetAuthentication(std::uint32_t code) {
    // The driver and SecurityBlock get the same code, so a later ApplySecurityBlock re-sends what
    // the driver was told.
    QZ_SetAuthenticaionMode(code);
    SecurityBlock.authentication = code;
}

void SetEncryption(std::uint32_t code) {
    // Kept in step with the driver like the authentication code.
    QZ_SetEncryptionStatus(code);
    SecurityBlock.encryption = code;
}

// In AP mode the record's authentication value goes to the driver as it is; a client always gets
// open authentication. Encryption is disabled only in SecurityBlock, with no separate encryption
// call.
void ApplyOpen(const ProfileRecord& r, bool apMode, int infra, const std::string& ssid) {
    QZ_SetPrivacy(0, 64);
    SecurityBlock.encryption = kEncDisabled;
    SetAuthentication(apMode ? static_cast<std::uint32_t>(ProfileAuthentication(r)) : kAuthOpen);
    QZ_SetMHSecurityInfo(infra, 0, 0);
    QZ_SetSSID(ssid.c_str());
}

// Any encryption other than TKIP counts as AES. WPA and WPA2 use different codes, and their
// MH-info call and ApplySecurityBlock run in the opposite order. Kind 2 marks the block WEP with
// dot1x set but sends no encryption status, and other kinds only set the SSID.
void Apply8021x(const ProfileRecord& r, int infra, const std::string& ssid) {
    Applied8021x = 1;
    const bool tkip = ProfileEncryption(r) == kProfileTkip;
    const int eap = EapNumber(r);
    switch (Profile8021xKind(r)) {
        case 0:  // WPA
            SetAuthentication(tkip ? kAuthWpa1xTkip : kAuthWpa1xAes);
            SendEapStrings(r);
            AppliedEapTypeText = EapTypeText(r);
            SetEncryption(tkip ? kEncTkip : kEncAes);
            ApplySecurityBlock(SecurityBlock);
            QZ_SetMHSecurityInfo(infra, tkip ? 6 : 7, eap);
            break;
        case 1:  // WPA2
            SetAuthentication(tkip ? kAuthWpa21xTkip : kAuthWpa21xAes);
            SendEapStrings(r);
            AppliedEapTypeText = EapTypeText(r);
            SetEncryption(tkip ? kEncTkip : kEncAes);
            QZ_SetMHSecurityInfo(infra, tkip ? 8 : 9, eap);
            ApplySecurityBlock(SecurityBlock);
            break;
        case 2:
            SetAuthentication(kAuthThird1x);
            SendEapStrings(r);
            SecurityBlock.encryption = kEncWep;
            SecurityBlock.dot1x = 1;
            QZ_SetMHSecurityInfo(infra, 10, eap);
            break;
        default:
            break;
    }
    QZ_SetSSID(ssid.c_str());
    ApplySecurityBlock(SecurityBlock);
}

void ApplyWpaPersonal(const ProfileRecord& r, bool apMode, int infra, const std::string& ssid) {
    // Authentication 3 is WPA2; any other value of 2 or more that reaches this branch is WPA. WPA
    // with anything but TKIP gets AES, and WPA2 with anything but AES gets TKIP. Example: WPA2
    // with TKIP gives authentication 7, encryption 4 and MH info 5, 5.
    const bool wpa2 = ProfileAuthentication(r) == 3;
    const int encryption = ProfileEncryption(r);
    struct Codes {
        std::uint32_t authentication, encryption;
        int kind, method;
    };
    Codes c{};
    if (!wpa2) {
        c = encryption == kProfileTkip ? Codes{kAuthWpaPskTkip, kEncTkip, 3, 2}
                                       : Codes{kAuthWpaPskAes, kEncAes, 5, 4};
    } else {
        c = encryption == kProfileAes ? Codes{kAuthWpa2PskAes, kEncAes, 4, 3}
                                      : Codes{kAuthWpa2PskTkip, kEncTkip, 5, 5};
    }
    SetAuthentication(c.authentication);
    SetEncryption(c.encryption);
    QZ_SetMHSecurityInfo(infra, c.kind, c.method);
    ApplySecurityBlock(SecurityBlock);
    if (!apMode) {
        // A client gets a PSK request with the SSID, cut to the request's field, the record's
        // BSSID and its PMK before the connection key is added.
        QzPskRequest request{};
        request.ssidLength = static_cast<std::uint32_t>(std::min(ssid.size(), sizeof request.ssid));
        std::memcpy(request.ssid, ssid.data(), request.ssidLength);
        std::memcpy(request.bssid, r.bssid, sizeof request.bssid);
        request.pmkLength = sizeof request.pmk;
        std::memcpy(request.pmk, r.pmk, sizeof request.pmk);
        request.wpa2 = wpa2 ? 1 : 0;
        std::uint32_t length = sizeof request;
        QZ_CustomRequest(QZ_REQUEST_SET_PSK, &request, &length);
        // Above 63 characters the record's PMK is added instead of the passphrase text.
        if (r.passphraseLength > 63) {
            QZ_ADD_PMK_CONX(request.pmk, sizeof request.pmk);
        } else {
            QZ_ADD_PSK_CONX(r.passphrase, &r.passphraseLength);
        }
    } else {
        // The access point takes the text as typed, 64 hex digits included;
        // never more than the record holds.
        const std::string_view passphrase = ProfilePassphrase(r);
        QZ_AP_SetPassphrase(passphrase.data(), static_cast<int>(passphrase.size()));
    }
    QZ_SetSSID(ssid.c_str());
    ApplySecurityBlock(SecurityBlock);
}

void ApplyWpaNone(const ProfileRecord& r, int infra, const std::string& ssid) {
    // Starts from the bytes already in SecurityBlock.addKey and overwrites the length fields, key
    // index 0, the broadcast BSSID and the PMK as key material. An encryption other than TKIP or
    // AES keeps the block's old encryption and sends no MH info.
    QzAddKey key{};
    std::memcpy(&key, SecurityBlock.addKey, sizeof key);
    key.keyLength = sizeof key.keyMaterial;
    key.length = key.keyLength + 39;
    key.keyIndex = 0;
    std::memcpy(key.bssid, kBroadcast, sizeof key.bssid);
    std::memcpy(key.keyMaterial, r.pmk, sizeof key.keyMaterial);
    std::memcpy(SecurityBlock.addKey, &key, sizeof key);
    SetAuthentication(kAuthWpaNone);
    const int encryption = ProfileEncryption(r);
    if (encryption == kProfileTkip) {
        SecurityBlock.encryption = kEncTkip;
        QZ_SetMHSecurityInfo(infra, 5, 2);
    } else if (encryption == kProfileAes) {
        SecurityBlock.encryption = kEncAes;
        QZ_SetMHSecurityInfo(infra, 5, 3);
    }
    QZ_SetOID(QZ_OID_802_11_ADD_KEY, SecurityBlock.addKey, sizeof SecurityBlock.addKey);
    QZ_SetSSID(ssid.c_str());
    ApplySecurityBlock(SecurityBlock);
}

void ApplyWep(const ProfileRecord& r, bool apMode, int infra, const std::string& ssid) {
    SecurityBlock.encryption = kEncWep;
    // Shared-key authentication only for value 1; a client gets shared or open, an access point
    // the record's value as it is.
    const int shared = ProfileAuthentication(r) == 1 ? 1 : 0;
    const int index = ProfileWepKeyIndex(r);
    // Only the default key's length picks the width. Example: a length of 26 gives 128, a length
    // of 10 gives 64.
    QZ_SetPrivacy(1, ProfileWepKeyLength(r, index) > 10 ? 128 : 64);
    SetAuthentication(apMode ? ProfileAuthentication(r) : shared);
    SecurityBlock.defaultKeyId = index;
    QZ_SetDefaultKeyID(index);
    for (int i = 0; i < 4; ++i) {
        SecurityBlock.wepKeyLength[i] = static_cast<std::uint16_t>(ProfileWepKeyLength(r, i));
        std::memcpy(SecurityBlock.wepKey[i], r.wepKey[i], sizeof SecurityBlock.wepKey[i]);
    }
    for (int i = 0; i < 4; ++i)
        QZ_SetWEPKey(i, SecurityBlock.wepKeyLength[i], SecurityBlock.wepKey[i]);
    QZ_SetWEPKey(index, SecurityBlock.wepKeyLength[index], SecurityBlock.wepKey[index]);
    QZ_SetDefaultKeyID(index);
    // The driver's algorithm after the keys may replace WEP in the block: -1 disables it, 1 gives
    // TKIP, 2 gives AES, and any other value keeps WEP. The value plus one goes to the MH info.
    const int algorithm = QZ_GetDefaultEncryptionAlgorithm();
    switch (algorithm) {
        case -1:
            SecurityBlock.encryption = kEncDisabled;
            break;
        case 1:
            SecurityBlock.encryption = kEncTkip;
            break;
        case 2:
            SecurityBlock.encryption = kEncAes;
            break;
        default:
            break;
    }
    QZ_SetMHSecurityInfo(infra, infra ? shared : 0, algorithm + 1);
    QZ_SetSSID(ssid.c_str());
    ApplySecurityBlock(SecurityBlock);
}

}  // namespace

// Each driver call goes through `gate`, and a false stops the rest and returns false.
// Authentication and encryption go first. The four WEP keys follow only for WEP, each length cut
// to its key buffer. The ad hoc key goes last, only for WPA-None with TKIP or AES.
bool SendSecurityBlock(const TSecurityBlock& block, const DriverCallGate& gate) {
    if (!gate([&] { QZ_SetAuthenticaionMode(block.authentication); }) ||
        !gate([&] { QZ_SetEncryptionStatus(block.encryption); })) {
        return false;
    }
    if (block.encryption == kEncWep) {
        for (int i = 0; i < 4; ++i) {
            const int length = std::min<int>(block.wepKeyLength[i], sizeof block.wepKey[i]);
            if (!gate([&] { QZ_SetWEPKey(i, length, block.wepKey[i]); }))
                return false;
        }
    }
    if (block.authentication == kAuthWpaNone &&
        (block.encryption == kEncTkip || block.encryption == kEncAes)) {
        return gate([&] { QZ_SetOID(QZ_OID_802_11_ADD_KEY, block.addKey, sizeof block.addKey); });
    }
    return true;
}

void ApplySecurityBlock(const TSecurityBlock& block) {
    // On these systems, when QZ_IsXPConfig reports 0, the block goes to a Set_Service thread and
    // this call returns at once; otherwise it is sent here with a gate that lets every call
    // through.
    if (NotWindows2000.load() != 0 && QZ_IsXPConfig() == 0) {
        StartSet_Service(block);
        return;
    }
    SendSecurityBlock(block, [](const std::function<void()>& call) {
        call();
        return true;
    });
}

void ApplyProfile(const ProfileRecord* profiles, int count, std::string_view name) {
    // Cleared even when the name is not found; the first record of the name is the one applied.
    Applied8021x = 0;
    const int index = FindProfileByName(profiles, count, name);
    if (index < 0)
        return;
    ApplyProfileRecord(profiles[index]);
}

// Runs in order: supersede earlier threads, set the 802.1x status, drop a link to the same SSID,
// clear the client PSK, set the network type, channel, BSSID and radio settings, then one security
// branch, which sets the SSID. The branch is open without privacy, 802.1x when flagged, WPA
// personal for authentication 2 or more in infrastructure, WPA-None for that in ad hoc, and WEP
// otherwise.
void ApplyProfileRecord(const ProfileRecord& r) {
    // The threads of an earlier apply would re-send its settings over these.
    SupersedeSet_Service();
    Applied8021x = 0;
    const std::string ssid = qz::FieldText(r.ssid);
    const int infra = ProfileInfrastructure(r) ? 1 : 0;

    QZ_Set802_1xStatus(Profile8021x(r) ? 1 : 0);
    SecurityBlock.dot1x = 0;

    std::uint32_t state = 0, type = 0;
    char linked[QZ_SSID_SIZE] = {};
    unsigned char bssid[QZ_MAC_SIZE] = {};
    QZ_GetStatusLinkInfo(&state, &type, linked, bssid);
    // Only a link to the record's own SSID is dropped, so re-applying to the current network
    // starts from a fresh association.
    if (std::string_view(linked, strnlen(linked, sizeof linked)) == ssid)
        QZ_Disassociate();

    const bool apMode = QZ_AP_GetIsAPMode() != 0;
    if (!apMode) {
        std::uint8_t scratch[QZ_CUSTOM_REQUEST_SIZE] = {};
        std::uint32_t length = sizeof scratch;
        QZ_CustomRequest(QZ_REQUEST_CLEAR_PSK, scratch, &length);
        QZ_REMOVE_PSK_CONX();
    }

    QZ_SetNetworkType(infra);
    if (r.channel != kAutomaticChannel) {
        if (apMode)
            QZ_SetAUTOChannel(0);
        QZ_SetChannel(r.channel);
    } else if (apMode) {
        QZ_SetAUTOChannel(1);
    }
    // Only a BSSID with a nonzero byte is sent; otherwise the driver's setting is left as it is.
    if (std::any_of(std::begin(r.bssid), std::end(r.bssid), [](std::uint8_t b) { return b; }))
        QZ_SetBSSID(r.bssid);
    ResendRadioSettings();

    const int authentication = ProfileAuthentication(r);
    if (!ProfilePrivacy(r)) {
        ApplyOpen(r, apMode, infra, ssid);
    } else if (Profile8021x(r)) {
        Apply8021x(r, infra, ssid);
    } else if (authentication >= 2 && infra) {
        ApplyWpaPersonal(r, apMode, infra, ssid);
    } else if (authentication >= 2) {
        ApplyWpaNone(r, infra, ssid);
    } else {
        ApplyWep(r, apMode, infra, ssid);
    }
}

// Disassociates and leaves the adapter in infrastructure mode, open, unencrypted, on kDummySsid.
// Earlier Set_Service threads are superseded first so they cannot re-send older settings
// afterwards.
void ParkAdapter() {
    SupersedeSet_Service();
    QZ_Disassociate();
    QZ_SetNetworkType(1);
    ResendRadioSettings();
    QZ_SetPrivacy(0, 64);
    SecurityBlock.authentication = kAuthOpen;
    SecurityBlock.encryption = kEncDisabled;
    ApplySecurityBlock(SecurityBlock);
    QZ_SetMHSecurityInfo(1, 0, 0);
    QZ_SetSSID(kDummySsid);
}

void LinkDefaultProfile() {
    // Guards against re-entry, since the pumped wait below can run handlers that call this again;
    // the Release object clears the flag on every return.
    static std::uint8_t busy = 0;
    if (busy != 0)
        return;
    busy = 1;
    struct Release {
        ~Release() { busy = 0; }
    } release;

    // In AP mode the APProfile record, or the built one, is applied after the pumped wait, and the
    // IP address is renewed.
    if (QZ_AP_GetIsAPMode() != 0) {
        QZ_Disassociate();
        ProfileRecord ap;
        LoadApProfile(ap);
        WaitPumpingMessages(1000);
        // The record just loaded, whatever name it was stored under.
        ApplyProfileRecord(ap);
        QZ_ReNewIPAddress();
        return;
    }
    auto profiles = std::make_unique<ProfileArray>();
    // An unreadable store gives 0 records, so nothing is linked, as when no record carries the
    // default mark.
    const int count = LoadProfiles(*profiles);
    const int index = FindDefaultProfile(profiles->data(), count);
    if (index < 0)
        return;
    ApplyProfileRecord((*profiles)[index]);
    if (QZ_IsXPConfig() != 0)
        qz::DebugLog("QzWLan :: UILinkDefaultProfile\n");
}
