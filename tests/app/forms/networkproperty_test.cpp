// The network properties dialog and its sub-dialog driven as a user and as
// the panel drives them: the records they store, what they refuse, edits
// that store the same bytes again, and profiles that link in the simulation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/Kmsm_1x.h"
#include "app/core/Profile.h"
#include "app/core/Setservice.h"
#include "app/forms/Networkproperty.h"
#include "app/forms/Networkproperty_2.h"
#include "platform/clock/clock.h"
#include "platform/msgbox/msgbox.h"
#include "platform/osinfo/osinfo.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/registry/registry.h"
#include "platform/sim/sim_control.h"
#include "platform/text/field.h"
#include "platform/text/hex.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"

namespace {

namespace sim = qz::sim;
namespace msgbox = qz::msgbox;

// Each test drives TProperties_Page and its sub-dialog TProperties_Page_2 through widgets found by
// object name, then loads the stored profiles and compares the one record byte by byte with a
// record built by the helpers below. The fixture gives each row a fresh simulation, registry and
// program state, but keeps the two forms for the whole test and installs them in the globals
// Properties_Page and Properties_Page_2. Message boxes are answered by msgbox::ScriptedAnswers, so
// a refusal shows up as one recorded call with its text, caption and icon. Edits need
// EditingProfile set and a Yes queued before EditProfile, because the edit's OK asks before
// overwriting. These three strings are the exact refusal and caption texts that the tests compare
// against.
constexpr char kWrongKey[] = "Incorrect Network Key , please re-enter network key.";
constexpr char kWireless[] = "Wireless configuration";
constexpr char kPassphraseAscii[] =
    "Network key can only use printable ASCII characters (English letters, digits, space and "
    "punctuation)!!";

// ---- driving the controls -----------------------------------------------------

template <class T>
T* Child(QWidget* parent, const char* name) {
    // EXPECT_NE records a failure naming the missing control but does not stop the test, so the
    // caller still receives the null pointer.
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// A choice of the user: the list runs its handler.
void Choose(QComboBox* box, int index) {
    // The ASSERTs return from this void helper before an index outside the list reaches the box.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, box->count());
    box->setCurrentIndex(index);
    // setCurrentIndex alone does not emit QComboBox::activated, which Qt sends only for user
    // choices, so it is emitted here to run the dialog's handler as a click would.
    emit box->activated(index);
}

void Choose(QComboBox* box, const std::string& text) {
    // findText needs an exact match and returns -1 when no item matches, so a misspelt item fails
    // here and names both the text and the list.
    const int index = box->findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text << " not in " << box->objectName().toStdString();
    Choose(box, index);
}

void Type(QLineEdit* edit, const QString& text) {
    // Text goes in as key events rather than setText, so the edit's handlers run just as they do
    // for typing. A disabled edit would ignore the keys, which is why the edit must be enabled
    // first.
    ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
    // Select-all followed by Delete clears any earlier text, so a second Type replaces the first.
    // For example, typing "12346" over "12345" leaves only "12346".
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Characters below 128 are sent as key clicks. Any other character, such as the euro sign in
    // "1234€", arrives as a bare KeyPress that carries only its text.
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            // Typed through an input method: no key code of its own.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }
}

// ---- records ------------------------------------------------------------------

std::array<std::uint8_t, 32> Pmk(const std::string& passphrase, const std::string& ssid) {
    // PassphraseToPsk writes into this 40-byte buffer. Only the first 32 bytes are kept, which is
    // the size copied into ProfileRecord::pmk.
    std::uint8_t out[40] = {};
    PassphraseToPsk(passphrase.data(), passphrase.size(), ssid.data(), ssid.size(), out);
    std::array<std::uint8_t, 32> pmk{};
    std::memcpy(pmk.data(), out, 32);
    return pmk;
}

// A profile as stored by the dialog for a new network: named after its SSID
// and the default.
ProfileRecord Stored(const std::string& ssid, std::uint8_t flagsA, std::uint8_t flagsB,
                     std::uint16_t channel = 6) {
    // Value-initialised, so that every field a row leaves unset is zero on both sides of
    // ExpectSameRecord. The kDefault bit is always added to flagsB, and the channel defaults to 6,
    // the same as DialogInput's.
    ProfileRecord r{};
    qz::SetFieldText(r.name, ssid);
    qz::SetFieldText(r.ssid, ssid);
    r.flagsA = flagsA;
    r.flagsB = static_cast<std::uint8_t>(flagsB | ProfileFlagsB::kDefault);
    r.channel = channel;
    return r;
}

ProfileRecord Wep(const std::string& ssid, const std::vector<std::string>& hexKeys, int index = 0) {
    // The WEP flag bytes as the dialog stores them for Open System. The Shared Key row below
    // changes flagsA from 0x09 to 0x0B.
    ProfileRecord r = Stored(ssid, 0x09, 1 << 2);
    r.keyIndex = static_cast<std::uint16_t>(index);
    // Hex string i fills slot i, and keyIndex names the transmit key. For example, {"", "01..89"}
    // with index 1 fills slot 1 and selects it.
    for (std::size_t i = 0; i < hexKeys.size(); ++i) {
        const auto bytes = qz::HexToBytes(hexKeys[i]).value();
        r.wepKeyLength[i] = static_cast<std::uint16_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), r.wepKey[i]);
    }
    return r;
}

// The PMK is derived from the record's own SSID, so the SSID must already be set, as Stored does.
void SetPassphrase(ProfileRecord& r, const std::string& passphrase) {
    qz::SetFieldText(r.passphrase, passphrase);
    r.passphraseLength = static_cast<std::uint32_t>(passphrase.size());
    const auto pmk = Pmk(passphrase, qz::FieldText(r.ssid));
    std::memcpy(r.pmk, pmk.data(), 32);
}

void SetCodes(ProfileRecord& r, std::uint32_t cipher, std::uint32_t akm) {
    // keyManagement is always 2, and the pairwise and group ciphers are always the same code. The
    // rows use cipher 16 with AES and 4 with TKIP.
    r.keyManagement = 2;
    r.pairwiseCipher = r.groupCipher = cipher;
    r.akmSuite = akm;
}

ProfileRecord Wpa2Psk(const std::string& ssid, const std::string& passphrase,
                      std::uint16_t channel = 6) {
    // WPA2-PSK is stored with cipher 16 and AKM 64.
    ProfileRecord r = Stored(ssid, 0x0F, 3 << 2, channel);
    SetPassphrase(r, passphrase);
    SetCodes(r, 16, 64);
    return r;
}

// A certificate as the dialog stores it: the store path and the subject. Rows that choose no
// certificate still expect kAlice at index 0, and certificate 1 expects kBob.
struct Certificate {
    const char* path;
    const char* subject;
};
constexpr Certificate kAlice{"CurrentUser\\MY\\Alice Example", "Alice Example"};
constexpr Certificate kBob{"CurrentUser\\MY\\Bob Example", "Bob Example"};

void SetCertificate(ProfileRecord& r, const Certificate* certificate, int index) {
    // The index is written even when no certificate is given. A null pointer leaves the three text
    // fields zeroed.
    r.certificateIndex = static_cast<std::uint32_t>(index);
    if (certificate == nullptr)
        return;
    qz::SetFieldText(r.certificate, certificate->path);
    qz::SetFieldText(r.certSubject, certificate->subject);
    qz::SetFieldText(r.certSecondText, "Example Corp Issuing CA");
}

// Field by field, so that a difference names its place.
void ExpectSameRecord(const ProfileRecord& actual, const ProfileRecord& expected) {
    // Every byte of the record is compared, padding included, so both sides must start zeroed.
    // Only the first differing offset is reported.
    const auto* a = reinterpret_cast<const std::uint8_t*>(&actual);
    const auto* e = reinterpret_cast<const std::uint8_t*>(&expected);
    for (std::size_t i = 0; i < sizeof(ProfileRecord); ++i) {
        if (a[i] != e[i]) {
            ADD_FAILURE() << "first difference at byte " << i << ": " << int(a[i]) << " instead of "
                          << int(e[i]);
            return;
        }
    }
}

// ---- the dialog inputs ------------------------------------------------------------

struct DialogInput {
    // An empty SSID is refused with the "Profile can't empty!!" message.
    std::string ssid = {};
    bool adhoc = false;
    // The channel is given as the view's text. For example, "36" selects the item "36 (5180MHz)"
    // in the channel list.
    std::string channel = "6";
    std::string authentication = "Open System";
    std::string encryption = "None";
    // Each pair picks Key_Index, then types the same text into Key_Input and Key_Input_Confirm.
    std::vector<std::pair<int, QString>> keys = {};  // key index, key typed twice
    QString netKey1 = {};                            // written afterwards, as the panel does
    // EAP types are chosen one after another, so a later choice can undo an earlier one's tunnel.
    std::vector<std::string> eapTypes = {};          // chosen in turn
    std::string tunnel = {};
    QString userName = {}, identity = {}, password = {};
    // -1 leaves the certificate list as the program filled it. Any other value is chosen by index.
    int certificate = -1;
    bool advancedOk = false;  // the sub-dialog's OK before the encryption is chosen
};

struct Row {
    const char* name = nullptr;
    DialogInput input = {};
    // A row gives either expected or refusal. An empty function means OK must show exactly the
    // refusal text and store nothing.
    std::function<ProfileRecord()> expected = {};  // empty: refused
    std::string refusal = {};
};

std::vector<Row> Rows() {
    // 63 characters is the longest passphrase the dialog accepts. The 64-character row adds one
    // more 'p' through Net_Key_1.
    const std::string pass63(63, 'p');
    // The authentication stays Open System, and the channel stays 6.
    const auto wep = [](const char* ssid, std::vector<std::pair<int, QString>> keys) {
        return DialogInput{.ssid = ssid, .encryption = "WEP", .keys = std::move(keys)};
    };
    // The second argument is written into Net_Key_1 after the key is typed. The 64-character and
    // control-character rows use it.
    const auto wpa2 = [](QString key, QString netKey1 = {}) {
        return DialogInput{.ssid = "Zenith-5G",
                           .channel = "36",
                           .authentication = "WPA2-PSK",
                           .encryption = "AES",
                           .keys = {{0, std::move(key)}},
                           .netKey1 = std::move(netKey1)};
    };
    // Thirteen ASCII characters make a 128-bit WEP key. The Shared Key row reuses this input with
    // only the authentication changed.
    DialogInput shared = wep("Lab-WEP128", {{0, "abcdefghijklm"}});
    shared.authentication = "Shared Key";
    return {
        {.name = "open",
         .input = {.ssid = "CoffeeHouse-Guest"},
         .expected = [] { return Stored("CoffeeHouse-Guest", 0x08, 0); }},
        {.name = "WEP, five ASCII characters",
         .input = wep("Harbor-WEP", {{0, "12345"}}),
         .expected = [] { return Wep("Harbor-WEP", {"3132333435"}); }},
        {.name = "WEP, ten hex digits",
         .input = wep("Harbor-WEP", {{0, "1234567890"}}),
         .expected = [] { return Wep("Harbor-WEP", {"1234567890"}); }},
        {.name = "WEP, thirteen ASCII characters, shared key",
         .input = shared,
         .expected =
             [] {
                 // The thirteen characters are stored as their byte values, 0x61 'a' through 0x6D
                 // 'm'. Shared Key differs from Open System only in flagsA.
                 ProfileRecord r = Wep("Lab-WEP128", {"6162636465666768696A6B6C6D"});
                 r.flagsA = 0x0B;
                 return r;
             }},
        {.name = "WEP, 26 hex digits as key 2",
         .input = wep("Lab-WEP128", {{1, "0123456789ABCDEF0123456789"}}),
         .expected =
             [] {
                 // Slot 0 stays empty, and slot 1 holds the key that is also the transmit key.
                 return Wep("Lab-WEP128", {"", "0123456789ABCDEF0123456789"}, 1);
             }},
        {.name = "WEP, keys of 10 and 26 digits",
         .input = wep("Lab-WEP128", {{0, "1234567890"}, {1, "0123456789ABCDEF0123456789"}}),
         .refusal = "All keys must have the same length !"},
        {.name = "WEP, seven digits",
         .input = wep("Harbor-WEP", {{0, "1234567"}}),
         .refusal = kWrongKey},
        {.name = "WEP, ten characters not hex",
         .input = wep("Harbor-WEP", {{0, "123456789G"}}),
         .refusal = kWrongKey},
        {.name = "WEP, transmit key empty",
         .input = wep("Harbor-WEP", {{0, "1234567890"}, {2, ""}}),
         .refusal = kWrongKey},
        {.name = "WEP, key beyond Latin-1",
         .input = wep("Harbor-WEP", {{0, QString::fromUtf8("1234\u20AC")}}),
         .refusal = kWrongKey},
        {.name = "WPA2-PSK, 7 characters",
         .input = wpa2("1234567"),
         .refusal = "You must set key with 8 characters at least!"},
        {.name = "WPA2-PSK, 8 characters",
         .input = wpa2("12345678"),
         .expected = [] { return Wpa2Psk("Zenith-5G", "12345678", 36); }},
        {.name = "WPA2-PSK, 63 characters",
         .input = wpa2(QString::fromStdString(pass63)),
         .expected = [pass63] { return Wpa2Psk("Zenith-5G", pass63, 36); }},
        {.name = "WPA2-PSK, 64 characters",
         .input = wpa2(QString::fromStdString(pass63), QString::fromStdString(pass63 + "p")),
         .refusal = "STA mode passphrase length invalid:\nKey length can not be more than 63!"},
        {.name = "WPA2-PSK, passphrase beyond Latin-1",
         .input = wpa2(QString::fromUtf8("correct \u20AC")),
         .refusal = kPassphraseAscii},
        {.name = "WPA2-PSK, a Latin-1 letter beyond ASCII",
         .input = wpa2(QString::fromUtf8("Zo\u00EB12345")),
         .refusal = kPassphraseAscii},
        {.name = "WPA2-PSK, a control character",
         .input = wpa2("abcdefgh", "tab\there!"),
         .refusal = kPassphraseAscii},
        {.name = "WPA-None, ad hoc",
         .input = {.ssid = "GameNight",
                   .adhoc = true,
                   .channel = "3",
                   .authentication = "WPA-None",
                   .encryption = "TKIP",
                   .keys = {{0, "adhoc-secret"}}},
         .expected =
             [] {
                 // Ad hoc WPA-None with TKIP stores 2<<2 in flagsB, and cipher and AKM are both 4.
                 // The channel comes from the view.
                 ProfileRecord r = Stored("GameNight", 0x05, 2 << 2, 3);
                 SetPassphrase(r, "adhoc-secret");
                 SetCodes(r, 4, 4);
                 return r;
             }},
        {.name = "WPA2 802.1x, TTLS with MSCHAP-V2",
         .input = {.ssid = "Corp-Secure",
                   .channel = "44",
                   .authentication = "WPA2 802.1x",
                   .encryption = "AES",
                   .eapTypes = {"TTLS"},
                   .tunnel = "MSCHAP-V2",
                   .userName = "carol",
                   .identity = "alice",
                   .password = "wonderland"},
         .expected =
             [] {
                 // For 802.1x the high nibble of flagsB holds the EAP code: 4 for TTLS here, 5 for
                 // PEAP, 2 for TLS and 1 for GTC. innerMethod 0x02 stands for the MSCHAP-V2
                 // tunnel.
                 ProfileRecord r = Stored("Corp-Secure", 0x3B, 3 << 2 | 4 << 4, 44);
                 SetCodes(r, 16, 32);
                 r.innerMethod = 0x02;
                 qz::SetFieldText(r.userName, "carol");
                 qz::SetFieldText(r.identity, "alice");
                 qz::SetFieldText(r.password, "wonderland");
                 // No certificate was chosen, yet the first list entry, kAlice at index 0, is
                 // stored.
                 SetCertificate(r, &kAlice, 0);
                 return r;
             }},
        {.name = "WPA 802.1x, PEAP with GTC",
         .input = {.ssid = "Corp-Secure",
                   .channel = "44",
                   .authentication = "WPA 802.1x",
                   .encryption = "TKIP",
                   .eapTypes = {"PEAP"},
                   .tunnel = "GTC",
                   .identity = "alice"},
         .expected =
             [] {
                 // WPA with TKIP uses cipher 4 and AKM 2, and the GTC tunnel is innerMethod 0x10.
                 ProfileRecord r = Stored("Corp-Secure", 0x19, 2 << 2 | 5 << 4, 44);
                 SetCodes(r, 4, 2);
                 r.innerMethod = 0x10;
                 qz::SetFieldText(r.identity, "alice");
                 SetCertificate(r, &kAlice, 0);
                 return r;
             }},
        {.name = "WPA2 802.1x, TLS with the second certificate",
         .input = {.ssid = "Corp-Secure",
                   .channel = "44",
                   .authentication = "WPA2 802.1x",
                   .encryption = "AES",
                   .eapTypes = {"TTLS", "TLS"},  // a tunnel chosen first is not kept
                   .tunnel = "MSCHAP",
                   .identity = "bob",
                   .certificate = 1},
         .expected =
             [] {
                 // innerMethod stays zero: the MSCHAP tunnel chosen with TTLS is dropped once TLS
                 // is chosen.
                 ProfileRecord r = Stored("Corp-Secure", 0x3B, 3 << 2 | 2 << 4, 44);
                 SetCodes(r, 16, 32);
                 qz::SetFieldText(r.identity, "bob");
                 SetCertificate(r, &kBob, 1);
                 return r;
             }},
        {.name = "no name", .input = {.ssid = ""}, .refusal = "Profile can't empty!!"},
    };
}

// The TLS profile with Bob's certificate that links in the simulation.
DialogInput TlsBob() {
    return {.ssid = "Corp-Secure",
            .channel = "44",
            .authentication = "WPA2 802.1x",
            .encryption = "AES",
            .eapTypes = {"TLS"},
            .identity = "bob",
            .certificate = 1};
}

// A WPA2-PSK input on channel 36. The linking test passes both the passphrase of the simulated
// access point and a wrong one.
DialogInput Zenith(const char* passphrase) {
    return {.ssid = "Zenith-5G",
            .channel = "36",
            .authentication = "WPA2-PSK",
            .encryption = "AES",
            .keys = {{0, passphrase}}};
}

// Without a key, no key is typed. The channel stays at DialogInput's default of 6.
DialogInput Keyed(const char* ssid, const char* authentication, const char* encryption,
                  const char* key = nullptr, bool adhoc = false) {
    DialogInput in{
        .ssid = ssid, .adhoc = adhoc, .authentication = authentication, .encryption = encryption};
    if (key != nullptr)
        in.keys = {{0, key}};
    return in;
}

// ---- fixture ----------------------------------------------------------------------

class PropertiesTest : public ::testing::Test {
protected:
    // One QApplication serves every test in the suite, since widgets need it to exist.
    static void SetUpTestSuite() { qz::test::EnsureApplication<QApplication>(); }

    // The OS version override and the cached OS info are cleared first, so that each test starts
    // from the same platform view.
    void SetUp() override {
        ::unsetenv("QZWLAN_OSVERSION");
        qz::osinfo::ResetForTest();
        Reset();
        // The forms are created once per test. Both the program's globals and the profile hooks
        // reach them through Properties_Page and Properties_Page_2.
        page_ = std::make_unique<TProperties_Page>();
        sub_ = std::make_unique<TProperties_Page_2>();
        Properties_Page = page_.get();
        Properties_Page_2 = sub_.get();
    }

    void TearDown() override {
        // The service threads are stopped before the globals are cleared, and the hooks and
        // registry are reset after.
        StopSet_ServiceThreads();
        Properties_Page = nullptr;
        Properties_Page_2 = nullptr;
        ResetProfileHooks();
        qz::reg::ResetForTest();
    }

    // A fresh store, adapter and program state between rows; the forms stay,
    // as they do in the program.
    void Reset() {
        // The service threads are stopped before the simulation, registry and program state are
        // reset beneath them.
        StopSet_ServiceThreads();
        sim::Reset();
        qz::reg::ResetForTest();
        ResetAppStateForTest();
        ProfileKeyPath = "SOFTWARE\\HZX7300Pro\\tester";
        // Saving an empty list under the test key path makes StoredProfile start at zero profiles.
        ASSERT_TRUE(SaveProfiles(nullptr, 0));
        ResetProfileHooks();
        // The hooks route the program's checks for the Properties page, and its requests to show
        // it, to this fixture's form.
        ProfileHooks().propertiesPageShowing = [] { return Properties_Page->isVisible(); };
        ProfileHooks().showPropertiesPage = [] { Properties_Page->Open(); };
        answers_.Clear();
    }

    QWidget* Page() { return page_.get(); }

    // The user double-clicks a network: the view is filled, the dialog shows.
    void OpenForNetwork(const DialogInput& in) {
        // The view always says Open System with no encryption, whatever the input. The
        // authentication and encryption then come from the user's choices in Enter.
        ProfileView.Clear();
        ProfileView.ssid = in.ssid;
        ProfileView.channel = in.channel;
        ProfileView.networkType = in.adhoc ? "IBSS" : "Infrastructure";
        ProfileView.authentication = "Open System";
        ProfileView.encryption = "None";
        NewProfileFromView = 1;
        page_->Open();
    }

    // Authentication is chosen before encryption because the encryption list depends on it.
    // advancedOk presses the sub-dialog's OK between the two, which adds AES for ad hoc WPA-None.
    void Enter(const DialogInput& in) {
        OpenForNetwork(in);
        Choose(Child<QComboBox>(Page(), "Authentication"), in.authentication);
        if (in.advancedOk) {
            sub_->show();
            Child<QPushButton>(sub_.get(), "Property_OK")->click();
        }
        Choose(Child<QComboBox>(Page(), "Encryption"), in.encryption);
        auto* keyIndex = Child<QComboBox>(Page(), "Key_Index");
        // Key_Index is chosen only when it differs, because the choice runs the handler that
        // checks the key currently shown.
        for (const auto& [index, key] : in.keys) {
            if (keyIndex->currentIndex() != index)
                Choose(keyIndex, index);
            Type(Child<QLineEdit>(Page(), "Key_Input"), key);
            Type(Child<QLineEdit>(Page(), "Key_Input_Confirm"), key);
        }
        // setText sends no key events, as when the panel writes the field.
        if (!in.netKey1.isEmpty())
            Child<QLineEdit>(Page(), "Net_Key_1")->setText(in.netKey1);
        if (!in.eapTypes.empty()) {
            sub_->show();
            for (const std::string& eap : in.eapTypes) {
                Choose(sub_->Pro_8021x_EAPType(), eap);
                // A tunnel is chosen only after TTLS or PEAP, the types whose tunnel list is used.
                if (!in.tunnel.empty() && (eap == "TTLS" || eap == "PEAP"))
                    Choose(sub_->Pro_8021x_Tunnel(), in.tunnel);
            }
            if (!in.userName.isEmpty())
                Type(sub_->Pro_8021x_username(), in.userName);
            if (!in.identity.isEmpty())
                Type(sub_->Pro_8021x_Identity(), in.identity);
            if (!in.password.isEmpty())
                Type(sub_->Pro_8021x_password(), in.password);
            if (in.certificate >= 0)
                Choose(sub_->Pro_8021x_cer(), in.certificate);
            // The sub-dialog's OK must close it. A sub-dialog still visible means a choice there
            // was refused.
            Child<QPushButton>(sub_.get(), "Property_OK")->click();
            EXPECT_FALSE(sub_->isVisible());
        }
    }

    void PressOk() { Child<QPushButton>(Page(), "Property_OK")->click(); }

    // Edit on the stored profile of that name; the overwrite question will
    // be answered Yes.
    void OpenForEdit(const std::string& name) {
        // The answer queue is cleared and one Yes is queued, for the overwrite question the edit's
        // OK asks.
        answers_.Clear();
        answers_.Answer(msgbox::IDYES);
        EditingProfile = 1;
        EditProfile(name);
        ASSERT_TRUE(page_->isVisible());
    }

    // The one stored profile, or none.
    std::optional<ProfileRecord> StoredProfile() {
        ProfileArray profiles{};
        // More than one stored profile records a failure. Zero profiles gives nullopt, and so does
        // more than one.
        const int count = LoadProfiles(profiles);
        EXPECT_LE(count, 1);
        if (count != 1)
            return std::nullopt;
        return profiles[0];
    }

    qz::test::PrivateEnvironment env_;
    // The program's timers run on this clock. Tests advance it with RunFor, for example 6000 for
    // the linking checks.
    qz::VirtualClock clock_;
    // Every message box call is recorded here, and the queued answers are returned in order.
    msgbox::ScriptedAnswers answers_;
    std::unique_ptr<TProperties_Page> page_;
    std::unique_ptr<TProperties_Page_2> sub_;
};

// ---- tests --------------------------------------------------------------------------

TEST_F(PropertiesTest, DialogInputsStoreTheirRecordOrAreRefused) {
    // Each row gets a fresh store and state, but the same forms, so a row also checks that the
    // previous row's choices are reset.
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        Reset();
        Enter(row.input);
        PressOk();
        const auto stored = StoredProfile();
        if (row.expected) {
            // gtest builds the streamed message only when the check fails, so front() is read only
            // from a list that is not empty.
            EXPECT_TRUE(answers_.Calls().empty()) << answers_.Calls().front().text;
            ASSERT_TRUE(stored);
            ExpectSameRecord(*stored, row.expected());
            EXPECT_FALSE(page_->isVisible());
        } else {
            // A refused row must store nothing and show exactly one stop-icon message. Its caption
            // is "Error" for the empty name, and kWireless otherwise.
            EXPECT_FALSE(stored);
            const auto calls = answers_.Calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].text, row.refusal);
            EXPECT_EQ(calls[0].caption,
                      row.refusal == "Profile can't empty!!" ? "Error" : kWireless);
            EXPECT_EQ(calls[0].icon, msgbox::MB_ICONSTOP);
            EXPECT_TRUE(page_->isVisible());  // the user corrects it
            // The refused dialog stays open for the user to correct, so it is hidden here before
            // the next row.
            page_->hide();
        }
    }
}

TEST_F(PropertiesTest, EditingAStoredProfileAndPressingOkStoresTheSameBytes) {
    // The vector outlives every lambda below, so capturing a row by reference stays valid through
    // the loop.
    const std::vector<Row> rows = Rows();
    std::vector<std::pair<std::string, std::function<void()>>> kinds;
    for (const Row& row : rows) {
        if (row.expected) {
            // Each accepted row is stored again through the dialog, to check that an unchanged
            // edit keeps its bytes.
            kinds.emplace_back(row.name, [this, &row] {
                Enter(row.input);
                PressOk();
            });
        }
    }
    // A GTC profile, which the EAP list does not offer.
    kinds.emplace_back("stored GTC method", [] {
        // GTC is saved directly with EAP code 1 in the high nibble, because no dialog path stores
        // it.
        ProfileRecord r = Stored("Corp-Secure", 0x3B, 3 << 2 | 1 << 4, 44);
        SetCodes(r, 16, 32);
        qz::SetFieldText(r.identity, "alice");
        qz::SetFieldText(r.password, "wonderland");
        ASSERT_TRUE(SaveProfiles(&r, 1));
    });
    for (const auto& [name, store] : kinds) {
        SCOPED_TRACE(name);
        Reset();
        store();
        // The record is read before the edit, so the comparison covers every byte the edit's load
        // and save touch.
        const auto before = StoredProfile();
        ASSERT_TRUE(before);
        OpenForEdit(qz::FieldText(before->name));
        PressOk();
        const auto calls = answers_.Calls();
        // The overwrite question must be the only message; any refusal would add a second call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, "Profile exist !!\nDo you want to overwrite it ?");
        const auto after = StoredProfile();
        ASSERT_TRUE(after);
        ExpectSameRecord(*after, *before);
    }
}

// A stored WPA passphrase that the dialog would not take typed (a letter
// beyond ASCII that links with an access point of the same bytes, a control
// character, a raw key of 64 hex digits, too short) goes back as stored when
// Edit's OK finds it unchanged; a passphrase typed over it is checked.
TEST_F(PropertiesTest, StoredPassphrasesSurviveAnUnchangedEdit) {
    // 64 hex digits are taken as a raw key. latin1 holds the single byte 0xE4, which is not ASCII.
    const std::string rawKey = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
    const std::string latin1 = "p\xE4sswort1";
    const struct {
        const char* name;
        std::string passphrase;
    } rows[] = {
        {"a Latin-1 letter", latin1},
        {"a control character", "tab\there!"},
        {"64 hex digits", rawKey},
        {"seven characters", "1234567"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        ProfileRecord stored = Wpa2Psk("Zenith-5G", row.passphrase, 36);
        // For the raw key the PMK is the 32 bytes the digits spell, rather than the one derived
        // from the passphrase.
        if (row.passphrase == rawKey) {
            const auto key = qz::HexToBytes(rawKey).value();
            std::copy(key.begin(), key.end(), stored.pmk);
        }
        ASSERT_TRUE(SaveProfiles(&stored, 1));
        OpenForEdit("Zenith-5G");
        PressOk();
        // Only the overwrite question is expected, so a check on the passphrase during OK would
        // show up as a second call.
        ASSERT_EQ(answers_.Calls().size(), 1u) << answers_.Calls().back().text;
        EXPECT_EQ(answers_.Calls()[0].text, "Profile exist !!\nDo you want to overwrite it ?");
        ASSERT_TRUE(StoredProfile());
        ExpectSameRecord(*StoredProfile(), stored);
        EXPECT_FALSE(page_->isVisible());

        // Another passphrase typed over it is refused with what is wrong.
        OpenForEdit("Zenith-5G");
        // A new passphrase goes through the checks even in an edit, so the 'ë' is refused and the
        // stored bytes stay unchanged.
        Type(Child<QLineEdit>(Page(), "Key_Input"), QString::fromUtf8("Zo\u00EB12345"));
        Type(Child<QLineEdit>(Page(), "Key_Input_Confirm"), QString::fromUtf8("Zo\u00EB12345"));
        PressOk();
        ASSERT_EQ(answers_.Calls().size(), 1u);
        EXPECT_EQ(answers_.Calls()[0].text, kPassphraseAscii);
        EXPECT_EQ(answers_.Calls()[0].caption, kWireless);
        ASSERT_TRUE(StoredProfile());
        ExpectSameRecord(*StoredProfile(), stored);
        page_->hide();
    }
}

// Every ad hoc profile the dialogs store loads with its own cipher chosen
// and is stored again unchanged by OK.
TEST_F(PropertiesTest, AdhocAesProfileEditedStaysAes) {
    struct {
        const char* name;
        DialogInput in;
        // Matches ProfileEncryption, which is read from the stored record.
        int encryption;  // stored code: 0 None, 1 WEP, 2 TKIP, 3 AES
    } rows[] = {
        {"open", {.ssid = "GameNight", .adhoc = true, .channel = "3"}, 0},
        {"WEP, 64 bits hex", Keyed("GameNight", "Open System", "WEP", "1A2B3C4D5E", true), 1},
        {"WEP, 128 bits ASCII as key 3",
         {.ssid = "GameNight",
          .adhoc = true,
          .channel = "3",
          .encryption = "WEP",
          .keys = {{2, "abcdefghijklm"}}},
         1},
        {"WPA-None, TKIP", Keyed("GameNight", "WPA-None", "TKIP", "adhoc-secret", true), 2},
        {"WPA-None, AES",
         {.ssid = "GameNight",
          .adhoc = true,
          .channel = "3",
          .authentication = "WPA-None",
          .encryption = "AES",
          .keys = {{0, "adhoc-secret"}},
          .advancedOk = true},
         3},
    };
    // The same widget serves every row, since the forms persist across Reset.
    auto* encryption = Child<QComboBox>(Page(), "Encryption");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        Enter(row.in);
        PressOk();
        const auto before = StoredProfile();
        ASSERT_TRUE(before);
        // Each row must store an ad hoc profile with its own encryption code before the edit
        // starts.
        ASSERT_FALSE(ProfileInfrastructure(*before));
        ASSERT_EQ(ProfileEncryption(*before), row.encryption);
        // Yes is queued for the overwrite question that the coming OK asks.
        answers_.Answer(msgbox::IDYES);
        EditingProfile = 1;
        EditProfile(qz::FieldText(before->name));
        ASSERT_TRUE(page_->isVisible());
        EXPECT_EQ(Child<QComboBox>(Page(), "Authentication")->currentText().toStdString(),
                  row.in.authentication);
        EXPECT_EQ(encryption->currentText().toStdString(), row.in.encryption);
        PressOk();
        const auto after = StoredProfile();
        ASSERT_TRUE(after);
        ExpectSameRecord(*after, *before);

        // WPA-None chosen again in an edit offers the stored cipher as well.
        EditingProfile = 1;
        EditProfile(qz::FieldText(before->name));
        auto* authentication = Child<QComboBox>(Page(), "Authentication");
        Choose(authentication, "Open System");
        Choose(authentication, "WPA-None");
        // Choosing WPA-None again rebuilds the list: TKIP alone, or TKIP with AES when the record
        // holds AES. TKIP is always current.
        EXPECT_EQ(encryption->count(), row.encryption == 3 ? 2 : 1);
        EXPECT_EQ(encryption->currentText(), "TKIP");
        page_->hide();
    }
}

// LEAP and MD5 ask for identity and password only; the profile stores their
// EAP code and loads again with those controls alone enabled.
TEST_F(PropertiesTest, LeapAndMd5AreStoredAndLoadedWithTheirControls) {
    struct {
        const char* eap;
        int code;
    } rows[] = {{"LEAP", 3}, {"MD5", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.eap);
        Reset();
        Enter({.ssid = "Corp-Secure",
               .channel = "44",
               .authentication = "WPA2 802.1x",
               .encryption = "AES",
               .eapTypes = {"PEAP", row.eap},  // the PEAP tunnel is not kept
               .tunnel = "MSCHAP-V2",
               .identity = "alice",
               .password = "wonderland"});
        PressOk();
        // No tunnel, username or certificate is expected: the PEAP choices before LEAP or MD5
        // leave nothing in the record.
        ProfileRecord expected = Stored("Corp-Secure", 0x3B, 3 << 2 | row.code << 4, 44);
        SetCodes(expected, 16, 32);
        qz::SetFieldText(expected.identity, "alice");
        qz::SetFieldText(expected.password, "wonderland");
        const auto stored = StoredProfile();
        ASSERT_TRUE(stored);
        ExpectSameRecord(*stored, expected);

        answers_.Answer(msgbox::IDYES);
        EditingProfile = 1;
        EditProfile("Corp-Secure");
        ASSERT_TRUE(page_->isVisible());
        EXPECT_EQ(sub_->Pro_8021x_EAPType()->currentText().toStdString(), row.eap);
        // After the reload only the EAP list, identity and password are enabled. The tunnel,
        // username, certificate controls and key edits stay disabled.
        EXPECT_TRUE(sub_->Pro_8021x_EAPType()->isEnabled());
        EXPECT_EQ(sub_->Pro_8021x_Identity()->text(), "alice");
        EXPECT_EQ(sub_->Pro_8021x_password()->text(), "wonderland");
        EXPECT_TRUE(sub_->Pro_8021x_Identity()->isEnabled());
        EXPECT_TRUE(sub_->Pro_8021x_password()->isEnabled());
        EXPECT_FALSE(sub_->Pro_8021x_Tunnel()->isEnabled());
        EXPECT_FALSE(sub_->Pro_8021x_username()->isEnabled());
        EXPECT_FALSE(sub_->Cert_Check()->isEnabled());
        EXPECT_FALSE(sub_->Cert_Check()->isChecked());
        EXPECT_FALSE(sub_->Pro_8021x_cer()->isEnabled());
        for (const char* key : {"Key_Input", "Net_Key_1", "Passphrase"})
            EXPECT_FALSE(Child<QLineEdit>(Page(), key)->isEnabled()) << key;
        PressOk();
        const auto again = StoredProfile();
        ASSERT_TRUE(again);
        ExpectSameRecord(*again, expected);
    }
}

// The PEAP tunnel "TLS" takes the certificate: the box is checked by the
// program, which reads the list afresh.
TEST_F(PropertiesTest, TunnelTlsRefillsTheCertificateList) {
    // No EAP type is given, so Enter leaves the sub-dialog closed for the steps below.
    Enter({.ssid = "Corp-Secure",
           .channel = "44",
           .authentication = "WPA 802.1x",
           .encryption = "TKIP",
           .identity = "alice"});
    sub_->show();
    Choose(sub_->Pro_8021x_EAPType(), "PEAP");
    // Two certificates are listed when PEAP is chosen. A third is added to the store afterwards,
    // so the list only shows it if it is read again.
    ASSERT_EQ(sub_->Pro_8021x_cer()->count(), 2);
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
        air.certificates.push_back({"Carol Example", "Example Corp Issuing CA", "Carol"});
    }));
    Choose(sub_->Pro_8021x_Tunnel(), "TLS");
    // Tunnel TLS checks Cert_Check and disables it, so the user cannot uncheck it.
    EXPECT_TRUE(sub_->Cert_Check()->isChecked());
    EXPECT_FALSE(sub_->Cert_Check()->isEnabled());
    QComboBox* list = sub_->Pro_8021x_cer();
    ASSERT_EQ(list->count(), 3);
    // Each item shows the quoted subject followed by the quoted issuer.
    EXPECT_EQ(list->itemText(2), "\"Carol Example\" \"Example Corp Issuing CA\"");
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->currentIndex(), 0);
    Choose(list, 2);
    // Choosing a certificate writes its subject into CurrentProfileRecord at once, before either
    // OK.
    EXPECT_EQ(qz::FieldText(CurrentProfileRecord.certSubject), "Carol Example");
    Child<QPushButton>(sub_.get(), "Property_OK")->click();
    PressOk();
    const auto stored = StoredProfile();
    ASSERT_TRUE(stored);
    // innerMethod 0x20 stands for tunnel TLS. The stored certificate is the store name "Carol",
    // not the subject.
    EXPECT_EQ(stored->innerMethod, 0x20);
    EXPECT_EQ(ProfileCertificateIndex(*stored), 2);
    EXPECT_EQ(qz::FieldText(stored->certificate), "Carol");
    EXPECT_EQ(qz::FieldText(stored->certSubject), "Carol Example");
}

// Without certificates the list stays empty and the choice changes nothing
// in the record; the profile is stored without one.
TEST_F(PropertiesTest, AnEmptyCertificateListChangesNothing) {
    // The certificate store is emptied before the dialog opens, so no list is ever filled.
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) { air.certificates.clear(); }));
    Enter({.ssid = "Corp-Secure",
           .channel = "44",
           .authentication = "WPA2 802.1x",
           .encryption = "AES",
           .identity = "bob"});
    // certSubject is preset, so that it shows whether SelectCertificate wrote anything with the
    // list at index -1.
    qz::SetFieldText(CurrentProfileRecord.certSubject, "kept");
    sub_->show();
    Choose(sub_->Pro_8021x_EAPType(), "TTLS");
    EXPECT_TRUE(sub_->Cert_Check()->isChecked());
    EXPECT_EQ(sub_->Pro_8021x_cer()->count(), 0);
    EXPECT_EQ(sub_->Pro_8021x_cer()->currentIndex(), -1);
    page_->SelectCertificate();
    EXPECT_EQ(qz::FieldText(CurrentProfileRecord.certSubject), "kept");
    Child<QPushButton>(sub_.get(), "Property_OK")->click();
    PressOk();
    const auto stored = StoredProfile();
    ASSERT_TRUE(stored);
    // TTLS is stored with EAP code 4, index 0 and empty certificate fields.
    EXPECT_EQ(ProfileEapMethod(*stored), 4);
    EXPECT_EQ(ProfileCertificateIndex(*stored), 0);
    EXPECT_EQ(qz::FieldText(stored->certificate), "");
    EXPECT_EQ(qz::FieldText(stored->certSubject), "");
}

TEST_F(PropertiesTest, TheViewChannelSelectsItsOwnItem) {
    struct {
        const char* channel;
        const char* item;
        // The channel number written to the record.
        std::uint16_t stored;
    } rows[] = {
        {"6", "6  (2437MHz)", 6},
        {"36", "36 (5180MHz)", 36},
        {"100", "100 (5500MHz)", 100},
        {"14", "1  (2412MHz)", 1},  // not listed: the first item
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channel);
        Reset();
        DialogInput in{.ssid = "CoffeeHouse-Guest"};
        in.channel = row.channel;
        OpenForNetwork(in);
        // The channel list always holds 37 items, whatever channel the view gives.
        EXPECT_EQ(sub_->adhoc_channel()->count(), 37);
        EXPECT_EQ(sub_->adhoc_channel()->currentText().toStdString(), row.item);
        PressOk();
        const auto stored = StoredProfile();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->channel, row.stored);
    }
}

TEST_F(PropertiesTest, SubDialogCancelRestoresWhatItShowed) {
    // Aggregate order: ssid, adhoc, channel, authentication, encryption, keys, netKey1, eapTypes,
    // tunnel, userName, identity, password, certificate. So identity is "bob" and certificate 1 is
    // Bob's.
    Enter(
        {"Corp-Secure", false, "44", "WPA2 802.1x", "AES", {}, {}, {"TLS"}, "", "", "bob", "", 1});
    sub_->show();
    Choose(sub_->Pro_8021x_EAPType(), "PEAP");
    Type(sub_->Pro_8021x_username(), "mallory");
    Choose(sub_->Pro_8021x_cer(), 0);
    // The choice has already written Alice's subject into the record, but Cancel still restores
    // the controls.
    EXPECT_EQ(qz::FieldText(CurrentProfileRecord.certSubject), "Alice Example");
    Child<QPushButton>(sub_.get(), "Properties_cancel")->click();
    EXPECT_FALSE(sub_->isVisible());
    // Cancel restores the controls to TLS: the username is emptied and disabled, certificate 1 is
    // current, and the tunnel list is empty.
    EXPECT_EQ(sub_->Pro_8021x_EAPType()->currentText(), "TLS");
    EXPECT_EQ(sub_->Pro_8021x_username()->text(), "");
    EXPECT_FALSE(sub_->Pro_8021x_username()->isEnabled());
    EXPECT_EQ(sub_->Pro_8021x_cer()->currentIndex(), 1);
    EXPECT_EQ(sub_->Pro_8021x_Tunnel()->count(), 0);
    // OK rebuilds the EAP code the change had written.
    PressOk();
    const auto stored = StoredProfile();
    ASSERT_TRUE(stored);
    // OK stores EAP code 2 (TLS), Bob's certificate path and no username, despite the choices
    // Cancel undid.
    EXPECT_EQ(ProfileEapMethod(*stored), 2);
    EXPECT_EQ(qz::FieldText(stored->certificate), kBob.path);
    EXPECT_EQ(qz::FieldText(stored->userName), "");
}

TEST_F(PropertiesTest, ClosingTheSubDialogKeepsWhatWasTyped) {
    // A WEP key "1A2B3C4D5E" fills Key_Input, and the tests expect the same text in Net_Key_1.
    Enter(Keyed("Harbor-WEP", "Open System", "WEP", "1A2B3C4D5E"));
    for (const char* button : {"Property_OK", "Properties_cancel"}) {
        SCOPED_TRACE(button);
        // A zero-time timer queues the click so that it runs inside the event loop Button1Click
        // starts for the sub-dialog.
        QTimer::singleShot(0, sub_.get(),
                           [this, button] { Child<QPushButton>(sub_.get(), button)->click(); });
        page_->Button1Click();
        // The dialog is activated again when the modal sub-dialog closes.
        QEvent activate(QEvent::WindowActivate);
        // The window activation is sent by hand, because none comes from a real window manager
        // during the test.
        QApplication::sendEvent(page_.get(), &activate);
        QApplication::processEvents();
        // Both buttons must leave the key edits and the encryption choice as they were typed.
        EXPECT_EQ(Child<QLineEdit>(Page(), "Key_Input")->text(), "1A2B3C4D5E");
        EXPECT_EQ(Child<QLineEdit>(Page(), "Net_Key_1")->text(), "1A2B3C4D5E");
        EXPECT_EQ(Child<QComboBox>(Page(), "Encryption")->currentText(), "WEP");
    }
    PressOk();
    const auto stored = StoredProfile();
    ASSERT_TRUE(stored);
    // After both closings the stored record is the plain 64-bit WEP record.
    ExpectSameRecord(*stored, Wep("Harbor-WEP", {"1A2B3C4D5E"}));
}

TEST_F(PropertiesTest, NetworkTypeChangeKeepsTheAuthenticationsMeaningAndTheKeys) {
    struct {
        DialogInput in;
        bool adhoc;
        const char* authentication;
        // The encryption items expected after the change, in list order.
        QStringList encryptions;
        const char* encryption;
        const char* key1;
    } rows[] = {
        {Keyed("Harbor-WEP", "Shared Key", "WEP", "12345"),
         true,
         "Open System",
         {"None", "WEP"},
         "WEP",
         "12345"},
        {Keyed("Zenith-5G", "WPA2-PSK", "AES", "correct horse battery"),
         true,
         "WPA-None",
         {"TKIP", "AES"},
         "AES",
         "correct horse battery"},
        {Keyed("Corp-Secure", "WPA 802.1x", "TKIP"),
         true,
         "Open System",
         {"None", "WEP"},
         "None",
         ""},
        {Keyed("GameNight", "WPA-None", "TKIP", "adhoc-secret", true),
         false,
         "WPA-PSK",
         {"TKIP", "AES"},
         "TKIP",
         "adhoc-secret"},
        {Keyed("Harbor-WEP", "Shared Key", "WEP", "12345"),
         false,
         "Shared Key",
         {"WEP"},
         "WEP",
         "12345"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in.ssid + " " + row.authentication);
        Reset();
        Enter(row.in);
        sub_->show();
        // Toggling the ad hoc box enables the channel list for ad hoc and disables it otherwise.
        sub_->Adhoc_check()->setChecked(row.adhoc);
        EXPECT_EQ(sub_->adhoc_channel()->isEnabled(), row.adhoc);
        Child<QPushButton>(sub_.get(), "Property_OK")->click();
        auto* authentication = Child<QComboBox>(Page(), "Authentication");
        auto* encryption = Child<QComboBox>(Page(), "Encryption");
        // Ad hoc offers 2 authentications and infrastructure offers 6.
        EXPECT_EQ(authentication->count(), row.adhoc ? 2 : 6);
        EXPECT_EQ(authentication->currentText(), row.authentication);
        QStringList items;
        for (int i = 0; i < encryption->count(); ++i)
            items << encryption->itemText(i);
        EXPECT_EQ(items, row.encryptions);
        EXPECT_EQ(encryption->currentText(), row.encryption);
        // Net_Key_1 keeps the typed key wherever the mapped authentication still uses a key. It is
        // empty for the 802.1x row, which had none.
        EXPECT_EQ(Child<QLineEdit>(Page(), "Net_Key_1")->text(), row.key1);
        page_->hide();
    }
}

// Choosing WPA-None offers TKIP alone; the sub-dialog's OK offers both,
// which is the dialog's road to an ad hoc AES profile.
TEST_F(PropertiesTest, AdhocWpaNoneGetsAesFromTheSubDialogsOk) {
    Enter({.ssid = "GameNight",
           .adhoc = true,
           .channel = "3",
           .authentication = "WPA-None",
           .encryption = "TKIP"});
    auto* encryption = Child<QComboBox>(Page(), "Encryption");
    // Choosing WPA-None offers only TKIP.
    ASSERT_EQ(encryption->count(), 1);
    sub_->show();
    Child<QPushButton>(sub_.get(), "Property_OK")->click();
    ASSERT_EQ(encryption->count(), 2);
    EXPECT_EQ(encryption->itemText(0), "TKIP");
    EXPECT_EQ(encryption->itemText(1), "AES");
    Choose(encryption, "AES");
    Type(Child<QLineEdit>(Page(), "Key_Input"), "adhoc-secret");
    Type(Child<QLineEdit>(Page(), "Key_Input_Confirm"), "adhoc-secret");
    PressOk();
    EXPECT_TRUE(answers_.Calls().empty());
    const auto stored = StoredProfile();
    ASSERT_TRUE(stored);
    // AES turns flagsB's 2<<2 into 3<<2 and the cipher from 4 into 16. The AKM stays 4, as with
    // TKIP.
    ProfileRecord expected = Stored("GameNight", 0x05, 3 << 2, 3);
    SetPassphrase(expected, "adhoc-secret");
    SetCodes(expected, 16, 4);
    ExpectSameRecord(*stored, expected);
}

TEST_F(PropertiesTest, PeapTunnelIsReadFromTheHighNibble) {
    // The PEAP with GTC row is stored through the dialog. The loop runs that row alone.
    for (const Row& row : Rows()) {
        if (std::string(row.name) == "WPA 802.1x, PEAP with GTC") {
            Enter(row.input);
            PressOk();
        }
    }
    // CurrentProfileRecord still holds the tunnel code after OK, with GTC's 0x10 in the high
    // nibble of innerMethod.
    ASSERT_EQ(CurrentProfileRecord.innerMethod, 0x10);
    EXPECT_EQ(sub_->Pro_8021x_Tunnel()->currentText(), "GTC");
    // A fresh choice of PEAP takes the tunnel of the record.
    sub_->show();
    Choose(sub_->Pro_8021x_EAPType(), "PEAP");
    EXPECT_EQ(sub_->Pro_8021x_Tunnel()->currentText(), "GTC");
    // The GTC tunnel leaves the password disabled.
    EXPECT_FALSE(sub_->Pro_8021x_password()->isEnabled());
    sub_->hide();
}

// The panel's own route: it loads the view, writes the controls with plain setters and calls
// BuildProfileFromForm. That route shows no message box and returns the refusal through its
// pointer.
TEST_F(PropertiesTest, PanelFillStoresTheWepRecordWithoutBoxes) {
    struct {
        QString key;
        bool stored;
    } rows[] = {{"1A2B3C4D5E", true}, {"1A2B3C4", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        Reset();
        // The key page's OK: the view of the network, then the controls by name.
        ProfileView.Clear();
        ProfileView.ssid = "Harbor-WEP";
        ProfileView.channel = "6";
        ProfileView.networkType = "Infrastructure";
        ProfileView.authentication = "Open System";
        ProfileView.encryption = "WEP";
        NewProfileFromView = 1;
        // LoadPropertiesFromView fills the dialog without showing it, so the controls are written
        // by name below.
        page_->LoadPropertiesFromView();
        Child<QLineEdit>(Page(), "Key_Input")->setText(row.key);
        Child<QLineEdit>(Page(), "Key_Input_Confirm")->setText(row.key);
        Child<QComboBox>(Page(), "Key_Index")->setCurrentIndex(0);
        Child<QComboBox>(Page(), "Key_Length")->setCurrentIndex(0);
        Child<QCheckBox>(Page(), "Hex_Check")->setChecked(true);
        Child<QCheckBox>(Page(), "Ascii_Check")->setChecked(false);
        Child<QLineEdit>(Page(), "Net_Key_1")->setText(row.key);
        Child<QComboBox>(Page(), "Authentication")->setCurrentIndex(0);
        Child<QComboBox>(Page(), "Encryption")->setCurrentIndex(1);
        // Preset to a non-empty text, so that the empty string returned on success is shown to
        // come from the call.
        std::string refusal = "unset";
        EXPECT_EQ(page_->BuildProfileFromForm(&refusal), row.stored);
        EXPECT_TRUE(answers_.Calls().empty());
        const auto stored = StoredProfile();
        if (row.stored) {
            EXPECT_EQ(refusal, "");
            ASSERT_TRUE(stored);
            ExpectSameRecord(*stored, Wep("Harbor-WEP", {"1A2B3C4D5E"}));
            // Six seconds on the virtual clock give the simulated adapter time to link with the
            // stored WEP profile.
            clock_.RunFor(6000);
            EXPECT_TRUE(sim::Link().media);
        } else {
            // The seven-digit key is refused through the pointer with the same text the dialog
            // would show, and nothing is stored.
            EXPECT_EQ(refusal, kWrongKey);
            EXPECT_FALSE(stored);
        }
    }
}

TEST_F(PropertiesTest, ProfilesMadeInTheDialogLinkAndGetAnAddress) {
    NotWindows2000 = 1;  // the security block goes out from Set_Service threads
    struct {
        const char* name;
        DialogInput in;
        // Whether the simulated access point accepts the profile. The longer Zenith passphrase
        // does not match it.
        bool links;
    } rows[] = {
        {"WPA2-PSK", Zenith("correct horse battery"), true},
        {"WPA2 802.1x TLS", TlsBob(), true},
        {"WPA2-PSK, wrong passphrase", Zenith("correct horse battery staple"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        // Reset also resets the program state, so the flag set before the loop is set again for
        // each row.
        NotWindows2000 = 1;
        Enter(row.in);
        PressOk();
        ASSERT_TRUE(StoredProfile());
        // After six virtual seconds a linked profile must have media, the typed SSID and an
        // address, and a refused one has no address.
        clock_.RunFor(6000);
        const sim::LinkSnapshot link = sim::Link();
        EXPECT_EQ(link.media, row.links);
        if (row.links) {
            EXPECT_EQ(link.ssid, row.in.ssid);
            EXPECT_FALSE(link.ip.empty());
        } else {
            EXPECT_TRUE(link.ip.empty());
        }
    }
}

TEST_F(PropertiesTest, KeyFormatBoxesAreOneChoiceAndThePassphraseMakesTheKeys) {
    Enter(Keyed("Harbor-WEP", "Open System", "WEP"));
    auto* ascii = Child<QCheckBox>(Page(), "Ascii_Check");
    auto* hex = Child<QCheckBox>(Page(), "Hex_Check");
    auto* passphraseBox = Child<QCheckBox>(Page(), "passphrase_check");
    auto* passphrase = Child<QLineEdit>(Page(), "Passphrase");
    auto* keyInput = Child<QLineEdit>(Page(), "Key_Input");
    // Hex is checked when WEP is chosen. Checking ASCII unchecks hex, and unchecking ASCII checks
    // hex again, so exactly one of the two is checked.
    EXPECT_TRUE(hex->isChecked());
    ascii->setChecked(true);
    EXPECT_FALSE(hex->isChecked());
    ascii->setChecked(false);
    EXPECT_TRUE(hex->isChecked());
    EXPECT_FALSE(passphrase->isEnabled());

    // The passphrase box unchecks both formats, disables the key edit and enables the passphrase
    // edit.
    passphraseBox->setChecked(true);
    EXPECT_FALSE(ascii->isChecked());
    EXPECT_FALSE(hex->isChecked());
    EXPECT_FALSE(keyInput->isEnabled());
    EXPECT_TRUE(passphrase->isEnabled());
    Type(passphrase, "secret words");
    unsigned char keys[QZ_PASSPHRASE64_SIZE] = {};
    QZ_Passphrase64("secret words", keys);
    const char* names[] = {"Net_Key_1", "Net_Key_2", "Net_Key_3", "Net_Key_4"};
    // A 64-bit passphrase yields four keys, read at 16-byte strides from QZ_Passphrase64's output,
    // with 5 bytes of each shown as ten hex digits.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Child<QLineEdit>(Page(), names[i])->text().toStdString(),
                  qz::BytesToHex(keys + 16 * i, 5));
    }
    // Key_Length index 1 selects 128 bits. QZ_Passphrase128 makes one 13-byte key, which fills all
    // four edits.
    Child<QComboBox>(Page(), "Key_Length")->setCurrentIndex(1);
    Type(passphrase, "secret word");
    unsigned char key128[QZ_PASSPHRASE128_SIZE] = {};
    QZ_Passphrase128("secret word", key128);
    for (const char* name : names) {
        EXPECT_EQ(Child<QLineEdit>(Page(), name)->text().toStdString(), qz::BytesToHex(key128, 13));
    }
    // A 128-bit key made from the passphrase is stored as it was made.
    PressOk();
    const auto stored = StoredProfile();
    ASSERT_TRUE(stored);
    // The generated 128-bit key is stored in slot 0 as 13 bytes, exactly as it was made.
    EXPECT_EQ(stored->wepKeyLength[0], 13);
    EXPECT_EQ(std::memcmp(stored->wepKey[0], key128, 13), 0);

    Reset();
    Enter(Keyed("Harbor-WEP", "Open System", "WEP"));
    passphraseBox->setChecked(true);
    Type(passphrase, "secret words");
    // Unchecking the passphrase box returns to hex input and clears the passphrase text.
    passphraseBox->setChecked(false);
    EXPECT_TRUE(hex->isChecked());
    EXPECT_TRUE(keyInput->isEnabled());
    EXPECT_FALSE(passphrase->isEnabled());
    EXPECT_EQ(passphrase->text(), "");
    page_->hide();
}

TEST_F(PropertiesTest, KeyIndexChoiceChecksTheKeyShown) {
    // "123" is too short for any WEP key length, so leaving key 1 is refused.
    Enter(Keyed("Harbor-WEP", "Open System", "WEP", "123"));
    auto* keyIndex = Child<QComboBox>(Page(), "Key_Index");
    Choose(keyIndex, 1);
    ASSERT_EQ(answers_.Calls().size(), 1u);
    EXPECT_EQ(answers_.Calls()[0].text, kWrongKey);
    // The refused choice puts Key_Index back to the key that was shown.
    EXPECT_EQ(keyIndex->currentIndex(), 0);
    answers_.Clear();
    Type(Child<QLineEdit>(Page(), "Key_Input"), "12345");
    Type(Child<QLineEdit>(Page(), "Key_Input_Confirm"), "12345");
    Choose(keyIndex, 1);
    EXPECT_TRUE(answers_.Calls().empty());
    EXPECT_EQ(keyIndex->currentIndex(), 1);
    // Each index shows its own key: key 2 starts empty, and returning to key 1 shows "12345"
    // again.
    EXPECT_EQ(Child<QLineEdit>(Page(), "Key_Input")->text(), "");
    Choose(keyIndex, 0);
    EXPECT_EQ(Child<QLineEdit>(Page(), "Key_Input")->text(), "12345");
    // OK with a confirmation that differs stores nothing.
    Type(Child<QLineEdit>(Page(), "Key_Input_Confirm"), "12346");
    PressOk();
    ASSERT_EQ(answers_.Calls().size(), 1u);
    EXPECT_EQ(answers_.Calls()[0].text, kWrongKey);
    EXPECT_FALSE(StoredProfile());
    page_->hide();
}

TEST_F(PropertiesTest, MaskKeyMasksTheKeyEdits) {
    // Checking unmaskkey sets Password echo on all six key edits, and unchecking it sets Normal.
    auto* mask = Child<QCheckBox>(Page(), "unmaskkey");
    const char* names[] = {"Key_Input", "Key_Input_Confirm", "Net_Key_1",
                           "Net_Key_2", "Net_Key_3",         "Net_Key_4"};
    // Both directions are checked, starting from unchecked, so a box that only ever masks fails
    // the first pass.
    for (bool masked : {false, true}) {
        mask->setChecked(masked);
        for (const char* name : names) {
            EXPECT_EQ(Child<QLineEdit>(Page(), name)->echoMode(),
                      masked ? QLineEdit::Password : QLineEdit::Normal)
                << name;
        }
    }
}

// A WPA profile edited right after a WEP profile whose transmit key
// is key 4: OK without changes must store the same bytes.
TEST_F(PropertiesTest, AWpaEditAfterAWepEditKeepsItsBytes) {
    Enter(Zenith("correct horse battery"));
    PressOk();
    // A second profile is added without a Reset. StoredProfile expects a single profile, so the
    // records are read through load below.
    Enter({.ssid = "Harbor-WEP", .encryption = "WEP", .keys = {{3, "1A2B3C4D5E"}}});
    PressOk();
    // Finds a profile by SSID. A missing one records a failure and compares as a zeroed record.
    // The kDefault bit is cleared so that the comparison ignores which record carries it.
    const auto load = [](const char* ssid) {
        ProfileArray profiles{};
        const int count = LoadProfiles(profiles);
        const int i = FindProfileBySsid(profiles.data(), count, ssid);
        EXPECT_GE(i, 0) << ssid;
        ProfileRecord r = i >= 0 ? profiles[i] : ProfileRecord{};
        r.flagsB &= static_cast<std::uint8_t>(~ProfileFlagsB::kDefault);
        return r;
    };
    const ProfileRecord wep = load("Harbor-WEP");
    ASSERT_EQ(wep.keyIndex, 3);
    const ProfileRecord before = load("Zenith-5G");
    ASSERT_EQ(before.keyIndex, 0);

    EditingProfile = 1;
    // The WEP edit leaves Key_Index at 3 in the dialog. It is cancelled, so nothing is stored, but
    // the controls keep that state.
    EditProfile("Harbor-WEP");
    ASSERT_TRUE(page_->isVisible());
    EXPECT_EQ(Child<QComboBox>(Page(), "Key_Index")->currentIndex(), 3);
    Child<QPushButton>(Page(), "Properties_cancel")->click();

    // The WPA edit opens on a dialog whose Key_Index was last set to 3. OK must still store
    // keyIndex 0 and every other byte unchanged.
    OpenForEdit("Zenith-5G");
    PressOk();
    const ProfileRecord after = load("Zenith-5G");
    EXPECT_EQ(after.keyIndex, before.keyIndex);
    ExpectSameRecord(after, before);
}

}  // namespace
