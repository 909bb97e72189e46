/*
 * Keeps the wireless profiles in the registry under ProfileKeyPath, one binary value per profile
 * named Profile0, Profile1 and so on. Each value is an envelope of a magic tag, a format version,
 * a last-of-set flag and the raw record bytes. Loading walks the values in index order, and saving
 * rewrites the whole set inside a registry transaction and deletes the surplus. Add, connect,
 * remove and edit each load a fresh copy through LoadForChange; all but edit save it back. Each
 * then acts through ProfileStoreHooks, whose empty members do nothing.
 */
#include "app/Profile.h"

#include <memory>
#include <string>

#include "app/General.h"
#include "app/Main.h"
#include "app/Networkproperty.h"
#include "platform/debuglog/debuglog.h"
#include "platform/msgbox/msgbox.h"
#include "platform/registry/registry.h"

ProfileRecord CurrentProfileRecord{};
std::string CurrentProfileName;
std::uint8_t ProfileListDirty = 1;
std::uint8_t ZeroConfigActive = 0;

namespace {

namespace reg = qz::reg;

// The tag that the first four bytes of every envelope must hold. It has no terminator, so it is
// copied and compared only by its four bytes.
constexpr char kMagic[4] = {'T', 'a', 'r', 'n'};
// The highest value index a store of the original could hold.
constexpr int kValueIndexLimit = 1000;

using namespace qz::msgbox;

// Test hook called after each registry change SaveProfiles makes, with the running number of
// changes. Returning false ends the save there without reaching Commit.
std::function<bool(int)> g_saveHook;

// The value name for a store index: 0 gives Profile0, 12 gives Profile12.
std::string ValueName(int index) {
    return "Profile" + std::to_string(index);
}

// An unset predicate counts as not showing, so no message box appears when no window check is
// installed.
bool Showing(const std::function<bool()>& predicate) {
    return predicate && predicate();
}

// Tells the user, while the main window shows, that the store failed; the
// log always gets it.
void ReportStoreFailure(const std::string& what) {
    // The registry's last error text is appended after a colon and a line break only when it is
    // not empty.
    std::string text = what;
    const std::string detail = reg::LastErrorText();
    if (!detail.empty())
        text += ":\n" + detail;
    qz::DebugLog("Profile: " + text);
    if (Showing(ProfileHooks().mainFormShowing))
        Show(text, "Profile", MB_ICONSTOP);
}

// With create true the key is made if absent, for writing. With false it is only opened, so a
// reader gets ERROR_FILE_NOT_FOUND when no profile was ever stored.
long OpenProfileKey(reg::HKey& key, bool create) {
    return create ? reg::RegCreateKey(reg::Hive::CurrentUser, ProfileKeyPath, key)
                  : reg::RegOpenKeyEx(reg::Hive::CurrentUser, ProfileKeyPath, key);
}

// Only the two visibility checks and showPropertiesPage are set here, each tolerating a null form
// pointer. Every other hook stays empty, and its callers skip it.
ProfileStoreHooks DefaultHooks() {
    ProfileStoreHooks hooks;
    hooks.mainFormShowing = [] { return Main_Form != nullptr && Main_Form->isVisible(); };
    hooks.propertiesPageShowing = [] {
        return Properties_Page != nullptr && Properties_Page->isVisible();
    };
    hooks.showPropertiesPage = [] {
        if (Properties_Page != nullptr)
            Properties_Page->show();
    };
    return hooks;
}

// Absent is Missing, and a query failure other than ERROR_MORE_DATA is Unreadable. A value that is
// too large, or that fails decoding, is logged and counted as Invalid.
ProfileValueRead ReadValue(const reg::HKey& key, const std::string& name, bool& last,
                           ProfileRecord& record) {
    ProfileEnvelope envelope;
    std::uint32_t type = 0;
    std::uint32_t size = sizeof envelope;
    const long rc = reg::RegQueryValueEx(key, name, &type, &envelope, &size);
    if (rc == reg::ERROR_FILE_NOT_FOUND)
        return ProfileValueRead::Missing;
    // WrongSize stands for the ERROR_MORE_DATA path, where the value did not fit the envelope and
    // no decode runs.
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

ProfileStoreHooks& ProfileHooks() {
    // Built from DefaultHooks on first use. Tests edit the returned members in place, and
    // ResetProfileHooks puts the defaults back.
    static ProfileStoreHooks hooks = DefaultHooks();
    return hooks;
}

void ResetProfileHooks() {
    ProfileHooks() = DefaultHooks();
}

void SetProfileSaveHookForTest(std::function<bool(int)> hook) {
    g_saveHook = std::move(hook);
}

// ---------------------------------------------------------------------------
// Codec

ProfileEnvelope EncodeProfileEnvelope(const ProfileRecord& record, bool last) {
    // The record is copied byte for byte into the envelope, and last is stored as exactly 0 or 1.
    ProfileEnvelope envelope;
    std::memcpy(envelope.magic, kMagic, sizeof kMagic);
    envelope.version = kProfileFormatVersion;
    envelope.last = last ? 1 : 0;
    std::memcpy(envelope.record, &record, sizeof record);
    return envelope;
}

const char* EnvelopeErrorText(EnvelopeError error) {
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
    // Reached only for a value outside the enumeration.
    return "invalid";
}

// Checks type, size, magic and version in that order and returns the first failure. Fields are
// read through offsetof from the raw bytes, so the data needs no alignment. record and last change
// only when every check passes, and last is true only for a stored byte of exactly 1.
EnvelopeError DecodeProfileEnvelope(std::uint32_t type, const void* data, std::size_t size,
                                    ProfileRecord& record, bool& last) {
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
    reg::HKey key;
    // A missing profile key reads as Missing, the same as a missing value.
    const long rc = OpenProfileKey(key, false);
    if (rc == reg::ERROR_FILE_NOT_FOUND)
        return ProfileValueRead::Missing;
    if (rc != reg::ERROR_SUCCESS) {
        qz::DebugLog("Profile: cannot open the profile key: " + reg::LastErrorText());
        return ProfileValueRead::Unreadable;
    }
    return ReadValue(key, std::string(valueName), last, record);
}

// Creates the key if needed and flushes it after a successful write. Returns the first failing
// registry code, or ERROR_SUCCESS when every step passes.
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

int LoadProfiles(ProfileArray& profiles, bool* readable) {
    if (readable)
        *readable = true;
    reg::HKey key;
    const long rc = OpenProfileKey(key, false);
    // No profile key means an empty store that still counts as readable.
    if (rc == reg::ERROR_FILE_NOT_FOUND)
        return 0;
    if (rc == reg::ERROR_SUCCESS) {
        int count = 0;
        // Stops at the first missing index, after an accepted value flagged last, at kMaxProfiles
        // accepted, or at index 1000. Example: Profile0 valid, Profile1 corrupt, Profile2 valid
        // and last gives 2 profiles in slots 0 and 1, because a rejected value leaves its slot to
        // the next one.
        for (int i = 0; i < kValueIndexLimit && count < kMaxProfiles; ++i) {
            bool last = false;
            const ProfileValueRead read = ReadValue(key, ValueName(i), last, profiles[count]);
            if (read == ProfileValueRead::Missing)
                break;
            if (read == ProfileValueRead::Unreadable) {
                // One value that cannot be queried makes the whole store unreadable: the caller
                // gets 0 and readable false rather than a partial set.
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

// count must lie in 0..kMaxProfiles, and profiles may be null only for 0. A count of 0 writes
// nothing and deletes every stored value.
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
        // Only the final record carries the last flag, which is where LoadProfiles stops reading.
        const ProfileEnvelope envelope = EncodeProfileEnvelope(profiles[i], i == count - 1);
        if (reg::RegSetValueEx(key, ValueName(i), reg::REG_BINARY, &envelope, sizeof envelope) !=
            reg::ERROR_SUCCESS) {
            return false;
        }
        if (g_saveHook && !g_saveHook(++changes))
            return false;
    }
    // Every index from count to 999 is deleted, and absent ones are skipped. With 3 stored and
    // count 2, Profile0 and Profile1 are rewritten and Profile2 is removed.
    for (int i = count; i < kValueIndexLimit; ++i) {
        const long rc = reg::RegDeleteValue(key, ValueName(i));
        if (rc == reg::ERROR_FILE_NOT_FOUND)
            continue;
        if (rc != reg::ERROR_SUCCESS)
            return false;
        if (g_saveHook && !g_saveHook(++changes))
            return false;
    }
    // The save succeeds only when the commit does. Any earlier failure returns false before Commit
    // is reached.
    return transaction.Commit() == reg::ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Look-ups on an array

int FindProfileByName(const ProfileRecord* profiles, int count, std::string_view name) {
    // Exact comparison of the stored name text. The first match wins, and -1 means none.
    for (int i = 0; i < count; ++i) {
        if (ProfileText(profiles[i].name) == name)
            return i;
    }
    return -1;
}

// The same scan by SSID. StoreProfile uses it, so adding a network already stored replaces that
// record.
int FindProfileBySsid(const ProfileRecord* profiles, int count, std::string_view ssid) {
    for (int i = 0; i < count; ++i) {
        if (ProfileText(profiles[i].ssid) == ssid)
            return i;
    }
    return -1;
}

// The first record flagged default, or -1 when none is.
int FindDefaultProfile(const ProfileRecord* profiles, int count) {
    for (int i = 0; i < count; ++i) {
        if (ProfileIsDefault(profiles[i]))
            return i;
    }
    return -1;
}

void MarkDefaultProfile(ProfileRecord* profiles, int count, std::string_view name) {
    // Every record with that name is flagged and all others are cleared, so an unknown name clears
    // the flag everywhere.
    for (int i = 0; i < count; ++i) {
        if (ProfileText(profiles[i].name) == name) {
            profiles[i].flagsB |= ProfileFlagsB::kDefault;
        } else {
            profiles[i].flagsB &= ~ProfileFlagsB::kDefault;
        }
    }
}

int RemoveProfileRecord(ProfileRecord* profiles, int count, std::string_view name) {
    // An unknown name returns count unchanged. Otherwise later records slide down one slot and the
    // freed last slot is zeroed: removing index 0 of 3 moves records 1 and 2 to slots 0 and 1,
    // clears slot 2 and returns 2.
    const int i = FindProfileByName(profiles, count, name);
    if (i < 0)
        return count;
    std::memmove(&profiles[i], &profiles[i + 1], sizeof(ProfileRecord) * (count - i - 1));
    profiles[count - 1] = ProfileRecord{};
    return count - 1;
}

// ---------------------------------------------------------------------------
// Store operations

namespace {

void Apply(ProfileRecord* profiles, int count, const std::string& name) {
    // Nothing is applied while the applyProfile hook is unset.
    const auto& apply = ProfileHooks().applyProfile;
    if (apply)
        apply(profiles, count, name);
}

void RunHook(const std::function<void()>& hook) {
    if (hook)
        hook();
}

// Stores `record` into `profiles` (a loaded set of `count`); the body of
// AddProfile without its closing list update.
bool StoreProfile(ProfileArray& profiles, int count, const ProfileRecord& record) {
    // Pending messages run during this one-millisecond wait, before the name and SSID are read
    // from record.
    WaitPumpingMessages(1);
    const std::string name = ProfileText(record.name);
    // Profiles are matched by SSID, not by name. A known SSID is overwritten in its slot, with a
    // confirmation asked only while the properties page shows. An unknown one is appended while
    // there is room.
    int index = FindProfileBySsid(profiles.data(), count, ProfileText(record.ssid));
    if (index < 0) {
        if (count >= kMaxProfiles) {
            if (Showing(ProfileHooks().mainFormShowing)) {
                Show("Profile full !!", "Profile", MB_ICONSTOP);
            }
            return false;
        }
        // The new record takes the slot after the last one, and the set grows by one.
        index = count++;
    } else if (Showing(ProfileHooks().propertiesPageShowing) &&
               Show("Profile exist !!\nDo you want to overwrite it ?", "Profile",
                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return false;
    }
    profiles[index] = record;
    // The stored record becomes the only default by name before the save.
    MarkDefaultProfile(profiles.data(), count, name);
    if (!SaveProfiles(profiles.data(), count)) {
        ReportStoreFailure("The profiles could not be saved");
        return false;
    }
    // While zero configuration manages the adapter, the profile is only stored, not applied, and
    // CurrentProfileName keeps its value.
    if (!ZeroConfigActive) {
        Apply(profiles.data(), count, name);
        CurrentProfileName = name;
    }
    return true;
}

// Loads the store into a fresh array; null (after telling the user) when it
// could not be read.
std::unique_ptr<ProfileArray> LoadForChange(int& count) {
    // count is set even when the store is unreadable. The returned null is what tells callers to
    // stop.
    auto profiles = std::make_unique<ProfileArray>();
    bool readable = true;
    count = LoadProfiles(*profiles, &readable);
    if (readable)
        return profiles;
    ReportStoreFailure("The stored profiles could not be read");
    return nullptr;
}

}  // namespace

bool AddProfile(const ProfileRecord& record) {
    // A copy: the caller's record is usually CurrentProfileRecord, which
    // handlers run inside the wait may rebuild.
    const ProfileRecord copy = record;
    bool result = false;
    int count = 0;
    if (auto profiles = LoadForChange(count))
        result = StoreProfile(*profiles, count, copy);
    // The row hook and the dirty flag run whatever the outcome, so the main list is rebuilt even
    // after a refused or failed add.
    RunHook(ProfileHooks().deleteSelectedProfileRow);
    ProfileListDirty = 1;
    return result;
}

void ConnectProfile(std::string_view name) {
    int count = 0;
    auto profiles = LoadForChange(count);
    if (!profiles)
        return;
    // A name not in the store sends the user to edit the selected network instead, and nothing is
    // saved or applied.
    if (FindProfileByName(profiles->data(), count, name) < 0) {
        RunHook(ProfileHooks().editSelectedNetwork);
        return;
    }
    MarkDefaultProfile(profiles->data(), count, name);
    // The connection is what the user asked for; a failed save of the default
    // mark is reported but does not stop it.
    if (!SaveProfiles(profiles->data(), count)) {
        ReportStoreFailure("The profiles could not be saved");
    }
    const std::string text(name);
    Apply(profiles->data(), count, text);
    CurrentProfileName = text;
}

bool RemoveSelectedProfile(int selectedRow, int rowCount) {
    int count = 0;
    auto profiles = LoadForChange(count);
    if (!profiles)
        return false;
    // The store is loaded before the selection is checked, so an unreadable store is reported
    // ahead of a missing selection.
    if (selectedRow < 0) {
        if (Showing(ProfileHooks().mainFormShowing)) {
            Show("No Item be selected!!", "Error", MB_ICONSTOP);
        }
        return false;
    }
    // A row beyond the stored set belongs to a list that is out of date.
    if (selectedRow >= count) {
        qz::DebugLog("Profile: list row " + std::to_string(selectedRow) + " is not stored");
        return false;
    }
    // The neighbour is the row below, or the row above when the last row is selected, clamped to
    // 0. With 3 rows and row 2 selected, record 1 becomes the default before record 2 is removed.
    // A single stored profile marks nothing.
    const int neighbour =
        selectedRow != rowCount - 1 ? selectedRow + 1 : std::max(selectedRow - 1, 0);
    if (count > 1 && neighbour < count) {
        MarkDefaultProfile(profiles->data(), count, ProfileText((*profiles)[neighbour].name));
    }
    const std::string name = ProfileText((*profiles)[selectedRow].name);
    count = RemoveProfileRecord(profiles->data(), count, name);
    if (!SaveProfiles(profiles->data(), count)) {
        ReportStoreFailure("The profiles could not be saved");
        return false;
    }
    return true;
}

void LoadApProfile(ProfileRecord& record) {
    bool last = false;
    // A stored APProfile value is used as it is. Any other result, including a corrupt or
    // unreadable value, falls back to the defaults below.
    if (ReadProfileValue("APProfile", last, record) == ProfileValueRead::Accepted)
        return;
    record = ProfileRecord{};
    SetProfileText(record.name, "Access Point Mode");
    const auto& ssid = ProfileHooks().adapterSsid;
    // An SSID has at most 32 characters.
    SetProfileText(record.ssid, std::string_view(ssid ? ssid() : std::string()).substr(0, 32));
    record.channel = 1;
    // Infrastructure with authentication code 2, which ProfileToView shows as WPA-PSK.
    record.flagsA = ProfileFlagsA::kInfrastructure | (2 << ProfileFlagsA::kAuthShift);
}

// Fields the record's settings do not use keep what the view held, so callers clear the view
// first, as EditProfile does.
void ProfileToView(const ProfileRecord& r, TProfileView& view) {
    static const char* const kEncryption[] = {"None", "WEP", "TKIP", "AES"};
    static const char* const kEap[] = {"MD5", "GTC", "TLS", "LEAP", "TTLS", "PEAP"};
    view.name = ProfileText(r.name);
    view.ssid = ProfileText(r.ssid);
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
            // Code 2 reads WPA-PSK in infrastructure mode and WPA-None in IBSS. Every code above 2
            // reads WPA2-PSK.
            view.authentication = infrastructure ? "WPA-PSK" : "WPA-None";
            break;
        default:
            view.authentication = "WPA2-PSK";
            break;
    }
    // 802.1x replaces whichever text was chosen above: kind 0 is WPA, and any other kind is WPA2.
    if (Profile8021x(r)) {
        view.authentication = Profile8021xKind(r) == 0 ? "WPA 802.1x" : "WPA2 802.1x";
    }
    const int encryption = ProfileEncryption(r);
    view.encryption = kEncryption[encryption];
    // WEP (1) copies all four keys into both buffer sets with their lengths. Codes 2 and up put
    // the passphrase in the first buffer only and empty the rest.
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
        // An EAP code above 5 shows as MD5. Only TTLS (4) and PEAP (5) set an inner method index.
        view.eapName = eap <= 5 ? kEap[eap] : "MD5";
        if (eap == 4)
            view.innerMethodIndex = ProfileTtlsInnerMethod(r);
        if (eap == 5)
            view.innerMethodIndex = ProfilePeapInnerMethod(r);
        view.userName = ProfileText(r.userName);
        view.identity = ProfileText(r.identity);
        view.password = ProfileText(r.password);
        view.certificateIndex = ProfileCertificateIndex(r);
        view.certificateText = ProfileText(r.certificate);
    }
}

void EditProfile(std::string_view name) {
    // Clearing first leaves the view empty when the store cannot be read or the name is not found.
    // The page is shown only after a record was copied in.
    ProfileView.Clear();
    int count = 0;
    auto profiles = LoadForChange(count);
    if (!profiles)
        return;
    const int index = FindProfileByName(profiles->data(), count, name);
    if (index < 0)
        return;
    ProfileToView((*profiles)[index], ProfileView);
    RunHook(ProfileHooks().showPropertiesPage);
}
