/*
 * Loads one network (ProfileView) into the controls, keeps them consistent as the user picks
 * authentication, encryption, key format and key index, and on OK builds a ProfileRecord and
 * stores it through AddProfile. Open runs LoadPropertiesFromView, which resets and fills the lists
 * and then runs UpdateAuthControls and UpdateEncryptionControls in that order. Those two rebuild
 * the encryption list and enable the key or 802.1x controls of the current choice. The program's
 * own dialog works in the globals CurrentProfileRecord and Properties_Page_2; any other instance
 * uses a record and sub-dialog of its own. The globals EditingProfile, NewProfileFromView and
 * EditedProfile are read by a load and reset by it.
 */
#include "app/forms/Networkproperty.h"

#include <QSignalBlocker>
#include <algorithm>
#include <cstring>

#include "app/core/AppState.h"
#include "app/core/NetworkpropertyLogic.h"
#include "app/core/Profile.h"
#include "app/forms/Easyconfig.h"
#include "app/forms/Networkproperty_2.h"
#include "app/forms/PlainLabels.h"
#include "platform/framework/application.h"
#include "platform/msgbox/msgbox.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/text/field.h"
#include "platform/text/qtext.h"
#include "ui_Networkproperty.h"

// The program's own dialog; Record() and SubDialog() compare `this` against it to choose the
// shared global buffers or private ones.
TProperties_Page* Properties_Page = nullptr;

namespace {

// The current item's text in Latin-1, so it can be compared with the std::string literals used
// throughout.
std::string Text(const QComboBox* box) {
    return qz::ToLatin1(box->currentText());
}

// A typed text only as typed; nullopt when it has characters beyond Latin-1,
// which would otherwise be stored as '?'.
std::optional<std::string> Typed(const QLineEdit* edit) {
    return qz::ExactLatin1(edit->text());
}

// Replaces every item; each caller sets the current index itself right afterwards.
void SetItems(QComboBox* box, const std::vector<std::string>& items) {
    box->clear();
    for (const std::string& item : items)
        box->addItem(qz::FromLatin1(item));
}

// Only these two authentication texts count as 802.1x; they decide the k8021x flag and which
// sub-dialog controls are enabled.
bool Is8021x(const std::string& authentication) {
    return authentication == "WPA 802.1x" || authentication == "WPA2 802.1x";
}

// The EAP methods offered for every load; GTC is appended only when editing a stored GTC profile.
const QStringList kEapTypes = {"TLS", "PEAP", "TTLS", "LEAP", "MD5"};

}  // namespace

TProperties_Page::TProperties_Page(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TProperties_Page>()) {
    m_ui->setupUi(this);
    ShowLabelsAsPlainText(this);
    connect(m_ui->Property_OK, &QPushButton::clicked, this, &TProperties_Page::Property_OKClick);
    connect(m_ui->Properties_cancel, &QPushButton::clicked, this,
            &TProperties_Page::Properties_cancelClick);
    // Button1 opens the sub-dialog with the 802.1x and ad hoc controls, modally.
    connect(m_ui->Button1, &QPushButton::clicked, this, &TProperties_Page::Button1Click);
    // Lists run their handlers on the user's choice only: the panel sets
    // Authentication and must not have the keys it wrote cleared.
    connect(m_ui->Authentication, &QComboBox::activated, this,
            &TProperties_Page::AuthenticationSelect);
    connect(m_ui->Encryption, &QComboBox::activated, this, &TProperties_Page::EncryptionSelect);
    connect(m_ui->Key_Index, &QComboBox::activated, this, &TProperties_Page::Key_IndexSelect);
    // Check boxes and edits run theirs also when set by the program.
    connect(m_ui->Ascii_Check, &QCheckBox::toggled, this, &TProperties_Page::Ascii_CheckClick);
    connect(m_ui->Hex_Check, &QCheckBox::toggled, this, &TProperties_Page::Hex_CheckClick);
    connect(m_ui->passphrase_check, &QCheckBox::toggled, this,
            &TProperties_Page::passphrase_checkClick);
    connect(m_ui->unmaskkey, &QCheckBox::toggled, this, &TProperties_Page::unmaskkeyClick);
    connect(m_ui->Passphrase, &QLineEdit::textChanged, this, &TProperties_Page::PassphraseChange);
    connect(m_ui->Key_Input, &QLineEdit::textChanged, this, &TProperties_Page::Key_InputChange);
}

TProperties_Page::~TProperties_Page() = default;

ProfileRecord& TProperties_Page::Record() {
    // Another dialog than the program's (the panel's hidden one) builds in a
    // buffer of its own: the user's dialog keeps its record meanwhile.
    return this == Properties_Page ? CurrentProfileRecord : m_ownRecord;
}

TProperties_Page_2* TProperties_Page::SubDialog() {
    // Another dialog than the program's (the panel's hidden one) keeps its
    // own, so that it changes nothing the user may have open.
    TProperties_Page_2* sub = this == Properties_Page ? Properties_Page_2 : nullptr;
    // Also reached by the program's own dialog when the global sub-dialog does not exist. The
    // private one is created once and kept for later calls.
    if (sub == nullptr) {
        if (!m_ownSub)
            m_ownSub = std::make_unique<TProperties_Page_2>(this);
        sub = m_ownSub.get();
    }
    // The sub-dialog is told on every call which page uses it, since the global one may have been
    // pointed at another page in the meantime.
    sub->SetPropertiesPage(this);
    return sub;
}

// WEP is decided by the encryption list's current text, not by the record; with the list empty
// this is false.
bool TProperties_Page::Wep() const {
    return m_ui->Encryption->currentText() == QLatin1String("WEP");
}

void TProperties_Page::ShowBox(const std::string& text, const std::string& caption) {
    // Driven hidden by the panel, the dialog shows no boxes.
    if (isVisible())
        qz::msgbox::Show(text, caption, qz::msgbox::MB_ICONSTOP, this);
}

// Loads only when a caller opens the dialog. It is shown again without one
// when the modal sub-dialog closes and when the application comes back from
// the tray, a suspend or the panel; what was typed must stay then.
void TProperties_Page::FormActivate() {
    LoadPropertiesFromView();
}

// The load runs only here, before showing. A re-show without Open keeps what was typed.
void TProperties_Page::Open(QWidget* owner) {
    FormActivate();
    qz::ShowForm(this, owner);
}

// Every load is of one network: nothing an earlier one left (its key form
// and length, the passphrase box, the last record built, whose privacy would
// turn an open network into a WEP one without keys) reaches its build.
void TProperties_Page::ResetForLoad() {
    // The record is emptied. SetKeyFormat blocks the check boxes' signals while it sets Hex, and
    // the key length goes back to its first item.
    Record() = ProfileRecord{};
    SetKeyFormat(KeyFormat::Hex);
    m_ui->Key_Length->setCurrentIndex(0);
}

void TProperties_Page::LoadPropertiesFromView() {
    ResetForLoad();
    TProperties_Page_2* sub = SubDialog();
    TProfileView& view = ProfileView;
    // A nonzero EditingProfile means an Edit opened the dialog; otherwise this is a new profile
    // made from the view.
    const bool editing = EditingProfile != 0;
    // The stored record an Edit opened this for: OK overwrites that one.
    m_edit = editing ? EditedProfile : TStoredProfileRef{};
    // Consumed here, so a later load that is not an edit cannot inherit it.
    EditedProfile = TStoredProfileRef{};

    m_ui->Authentication->clear();
    m_ui->Encryption->clear();
    sub->adhoc_channel()->clear();
    for (QLineEdit* edit : {m_ui->Key_Input, m_ui->Key_Input_Confirm, m_ui->Net_Key_1,
                            m_ui->Net_Key_2, m_ui->Net_Key_3, m_ui->Net_Key_4, m_ui->Passphrase}) {
        edit->clear();
    }
    sub->Pro_8021x_username()->clear();
    sub->Pro_8021x_Identity()->clear();
    sub->Pro_8021x_password()->clear();
    sub->Pro_8021x_Tunnel()->clear();
    // An emptied certificate list goes with an unchecked box: checking it
    // again fills the list.
    sub->Cert_Check()->setChecked(false);
    sub->Pro_8021x_cer()->clear();

    // When editing, the stored name is shown; otherwise the SSID serves as the default profile
    // name.
    m_ui->Profile_name->setText(qz::FromLatin1(editing ? view.name : view.ssid));
    m_ui->net_ssid->setText(qz::FromLatin1(view.ssid));
    // The SSID is editable only when the view has none, as when a network is added by hand.
    m_ui->net_ssid->setEnabled(view.ssid.empty());

    // The channels the adapter offers; the view's channel selects its own item.
    unsigned char channels[QZ_CHANNEL_LIST_SIZE] = {};
    // The clamp keeps a negative or oversized count from the adapter within the array. Example:
    // channels {1, 6, 11} with the view on 6 select item 1. A view channel of 0, or one not in the
    // list, selects item 0.
    const int count =
        std::clamp(QZ_GetChannelList(channels), 0, static_cast<int>(QZ_CHANNEL_LIST_SIZE));
    const int viewChannel = ChannelFromItem(view.channel);
    int channelItem = 0;
    for (int i = 0; i < count; ++i) {
        sub->adhoc_channel()->addItem(qz::FromLatin1(ChannelItemText(channels[i])));
        if (channels[i] == viewChannel && viewChannel != 0)
            channelItem = i;
    }
    // With no channels, no item is selected.
    sub->adhoc_channel()->setCurrentIndex(count > 0 ? channelItem : -1);

    // An "IBSS" network is ad hoc and gets the ad hoc authentications. So does every network when
    // infrastructure authentications are not offered.
    const bool adhoc = view.networkType == "IBSS";
    const auto& authentications = OffersInfrastructureAuthentications() && !adhoc
                                      ? InfrastructureAuthentications()
                                      : AdhocAuthentications();
    SetItems(m_ui->Authentication, authentications);
    m_ui->Authentication->setCurrentIndex(AuthenticationIndexFromView(view, authentications));
    // The view as this load resolved it: the later choices in the dialog
    // follow it, whatever another road writes into ProfileView meanwhile.
    m_view = view;

    sub->Adhoc_check()->setChecked(adhoc);
    sub->adhoc_channel()->setEnabled(adhoc);

    // The EAP list; a stored GTC profile gets its method for this edit.
    QComboBox* eapType = sub->Pro_8021x_EAPType();
    eapType->clear();
    eapType->addItems(kEapTypes);
    if (editing && view.eapName == "GTC")
        eapType->addItem("GTC");
    eapType->setCurrentIndex(0);
    if (Is8021x(Text(m_ui->Authentication))) {
        // Sets the 802.1x flag and keeps only the low five bits of flagsA.
        Record().flagsA =
            static_cast<std::uint8_t>((Record().flagsA | ProfileFlagsA::k8021x) & 0x1F);
        if (editing) {
            // An unknown stored method name gives findText -1, which falls back to the first item.
            eapType->setCurrentIndex(std::max(eapType->findText(qz::FromLatin1(view.eapName)), 0));
            // The method's lists and controls, its tunnel from the view.
            FillInnerMethodList();
            sub->Pro_8021x_Tunnel()->setCurrentIndex(view.innerMethodIndex);
            sub->Pro_8021x_cer()->setCurrentIndex(view.certificateIndex);
        } else {
            // A new profile starts on the first certificate, or on none when the list is empty.
            sub->Pro_8021x_cer()->setCurrentIndex(sub->Pro_8021x_cer()->count() > 0 ? 0 : -1);
        }
        sub->Pro_8021x_username()->setText(qz::FromLatin1(view.userName));
        sub->Pro_8021x_Identity()->setText(qz::FromLatin1(view.identity));
        sub->Pro_8021x_password()->setText(qz::FromLatin1(view.password));
    }

    // Through unmaskkeyClick, checking this puts the key edits into password echo mode.
    m_ui->unmaskkey->setChecked(true);

    // The key index Key_IndexSelect goes back to when it refuses a switch.
    m_keyIndex = 0;
    if (editing && view.encryption == "WEP") {
        QLineEdit* const keys[] = {m_ui->Net_Key_1, m_ui->Net_Key_2, m_ui->Net_Key_3,
                                   m_ui->Net_Key_4};
        for (int i = 0; i < 4; ++i) {
            // Stored key lengths are clamped to 0..16 bytes. A 5-byte key is shown as 10 hex
            // digits and any other length as 26; hex has room for 26 digits and the terminator.
            const int length = std::clamp(view.keyLengths[i], 0, 16);
            char hex[27] = {};
            // An empty key stays an empty edit.
            if (length > 0)
                BytesToHex(view.keyCopies[i], length, hex, length == 5 ? 10 : 26, 0);
            keys[i]->setText(QString::fromLatin1(hex));
        }
        m_keyIndex = std::clamp(view.keyIndex, 0, 3);
        m_ui->Key_Index->setCurrentIndex(m_keyIndex);
        // A key longer than 10 bytes selects the second length item. Example: 13 selects item 1
        // and 5 selects item 0.
        m_ui->Key_Length->setCurrentIndex(view.keyLengths[m_keyIndex] > 10 ? 1 : 0);
        // The key edits hold the keys already; the encryption list is not
        // filled yet, so the copying handler would put it into key 1.
        const QSignalBlocker block(m_ui->Key_Input);
        m_ui->Key_Input->setText(keys[m_keyIndex]->text());
        m_ui->Key_Input_Confirm->setText(keys[m_keyIndex]->text());
    } else if (editing && (view.encryption == "TKIP" || view.encryption == "AES")) {
        const std::size_t length =
            std::clamp<std::size_t>(view.keyLengths[0], 0, sizeof view.keyBuffers[0] - 1);
        const QString passphrase = qz::FromLatin1(
            std::string_view(reinterpret_cast<const char*>(view.keyBuffers[0]),
                             strnlen(reinterpret_cast<const char*>(view.keyBuffers[0]), length)));
        m_ui->Key_Input->setText(passphrase);
        m_ui->Key_Input_Confirm->setText(passphrase);
        m_ui->Net_Key_1->setText(passphrase);
        // The stored index, not the last load's: OK without changes keeps
        // every byte of the record.
        m_ui->Key_Index->setCurrentIndex(std::clamp(view.keyIndex, 0, 3));
    } else {
        // No stored keys: the first index.
        m_ui->Key_Index->setCurrentIndex(0);
    }

    // Order matters: the authentication fills the encryption list that UpdateEncryptionControls
    // then reads. EditingProfile is still set at this point, so UpdateAuthControls keeps the keys
    // just loaded.
    UpdateAuthControls();
    UpdateEncryptionControls();

    // Checking the box refills the certificate list, so the stored index is applied after it.
    if (editing && !view.certificateText.empty()) {
        sub->Cert_Check()->setChecked(true);
        sub->Pro_8021x_cer()->setCurrentIndex(view.certificateIndex);
    } else {
        sub->Cert_Check()->setChecked(false);
    }

    // Both flags are consumed here. Afterwards a change of authentication by the user clears the
    // typed keys again.
    NewProfileFromView = 0;
    EditingProfile = 0;
}

void TProperties_Page::UpdateAuthControls() {
    TProperties_Page_2* sub = SubDialog();
    // Clears every bit of flagsA above the low four before the 802.1x bits are set again from the
    // authentication now chosen.
    Record().flagsA = static_cast<std::uint8_t>(Record().flagsA & 0x0F);
    m_ui->Encryption->clear();
    // Outside an edit, a new authentication wipes the typed keys, the 802.1x texts and the
    // certificate buffer. During the load of a stored profile they stay.
    if (!EditingProfile) {
        for (QLineEdit* edit :
             {m_ui->Key_Input, m_ui->Key_Input_Confirm, m_ui->Net_Key_1, m_ui->Net_Key_2,
              m_ui->Net_Key_3, m_ui->Net_Key_4, m_ui->Passphrase, sub->Pro_8021x_username(),
              sub->Pro_8021x_Identity(), sub->Pro_8021x_password()}) {
            edit->clear();
        }
        std::memset(CertificateBuffer, 0, sizeof CertificateBuffer);
    }
    const std::string authentication = Text(m_ui->Authentication);
    const bool adhoc = sub->Adhoc_check()->isChecked();
    SetItems(m_ui->Encryption, EncryptionItems(authentication, adhoc, m_view.encryption));
    // The selection gets the view's encryption, whether the dialog came from the view or an Edit,
    // and the privacy of the record built so far.
    m_ui->Encryption->setCurrentIndex(
        EncryptionSelection(authentication, adhoc, NewProfileFromView || EditingProfile,
                            m_view.encryption, ProfilePrivacy(Record())));
    if (Is8021x(authentication)) {
        // The kind is 1 for "WPA2 802.1x" and 0 for "WPA 802.1x", shifted into flagsA next to the
        // 802.1x flag.
        const int kind = authentication == "WPA2 802.1x" ? 1 : 0;
        Record().flagsA = static_cast<std::uint8_t>(Record().flagsA | ProfileFlagsA::k8021x |
                                                    (kind << ProfileFlagsA::kKindShift));
    }
}

void TProperties_Page::SetKeyControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_ui->Ascii_Check, m_ui->Hex_Check, m_ui->passphrase_check, m_ui->Key_Length,
             m_ui->unmaskkey, m_ui->Key_Input, m_ui->Key_Input_Confirm, m_ui->Net_Key_1,
             m_ui->Net_Key_2, m_ui->Net_Key_3, m_ui->Net_Key_4, m_ui->Key_Index,
             m_ui->Passphrase}) {
        w->setEnabled(enabled);
    }
}

void TProperties_Page::Disable8021xControls() {
    TProperties_Page_2* sub = SubDialog();
    for (QWidget* w : std::initializer_list<QWidget*>{
             sub->Pro_8021x_EAPType(), sub->Pro_8021x_Tunnel(), sub->Pro_8021x_username(),
             sub->Pro_8021x_Identity(), sub->Pro_8021x_password(), sub->Cert_Check(),
             sub->Pro_8021x_cer()}) {
        w->setEnabled(false);
    }
}

void TProperties_Page::UpdateEncryptionControls() {
    TProperties_Page_2* sub = SubDialog();
    const std::string encryption = Text(m_ui->Encryption);
    const std::string authentication = Text(m_ui->Authentication);
    // Every path starts with the key controls off. WEP turns them all on except the passphrase
    // edit and forces Hex. TKIP or AES without 802.1x turns on only the key pair and its mask box.
    // Any other encryption leaves them all off.
    SetKeyControlsEnabled(false);
    if (encryption == "WEP") {
        SetKeyControlsEnabled(true);
        m_ui->Passphrase->setEnabled(false);
        m_ui->Hex_Check->setChecked(true);
        m_ui->Ascii_Check->setChecked(false);
        m_ui->unmaskkey->setChecked(true);
    } else if ((encryption == "TKIP" || encryption == "AES") && Is8021x(authentication)) {
        // For 802.1x, the keys stay off and only the EAP type, identity and password are enabled.
        // The early return keeps the chosen EAP method, which every other path resets to the
        // first.
        Disable8021xControls();
        sub->Pro_8021x_EAPType()->setEnabled(true);
        sub->Pro_8021x_Identity()->setEnabled(true);
        sub->Pro_8021x_password()->setEnabled(true);
        return;
    } else if (encryption == "TKIP" || encryption == "AES") {
        m_ui->unmaskkey->setEnabled(true);
        m_ui->Key_Input->setEnabled(true);
        m_ui->Key_Input_Confirm->setEnabled(true);
        m_ui->unmaskkey->setChecked(true);
    }
    Disable8021xControls();
    sub->Pro_8021x_EAPType()->setCurrentIndex(0);
}

void TProperties_Page::UpdateNetworkTypeControls() {
    TProperties_Page_2* sub = SubDialog();
    const bool adhoc = sub->Adhoc_check()->isChecked();
    const std::string before = Text(m_ui->Authentication);
    sub->adhoc_channel()->setEnabled(adhoc);
    if (adhoc) {
        // The infrastructure bit of flagsA follows the ad hoc check box.
        Record().flagsA &= static_cast<std::uint8_t>(~ProfileFlagsA::kInfrastructure);
    } else {
        Record().flagsA |= ProfileFlagsA::kInfrastructure;
    }
    const auto& items = adhoc ? AdhocAuthentications() : InfrastructureAuthentications();
    // The previous authentication is mapped to one valid for the new network type. If the new list
    // lacks it, findText gives -1 and nothing is selected.
    const std::string after = AuthenticationForNetworkType(before, adhoc);
    SetItems(m_ui->Authentication, items);
    m_ui->Authentication->setCurrentIndex(m_ui->Authentication->findText(qz::FromLatin1(after)));
    // The encryption list of the authentication now chosen, keeping the
    // encryption where that list has it; the keys keep their meaning.
    const std::string encryption = Text(m_ui->Encryption);
    // Here WPA-None offers both ciphers, which its own choice does not: the
    // one road to an ad hoc AES profile.
    const auto encryptions = after == "WPA-None" ? std::vector<std::string>{"TKIP", "AES"}
                                                 : EncryptionItems(after, adhoc);
    // The encryption list is replaced only when the new one is non-empty and either the
    // authentication changed or the sizes differ. Example: on WPA-None an earlier "AES" is found
    // at index 1 and kept; a text not in the list falls to index 0.
    if (encryptions != std::vector<std::string>{} &&
        (after != before || m_ui->Encryption->count() != static_cast<int>(encryptions.size()))) {
        SetItems(m_ui->Encryption, encryptions);
        const int kept = m_ui->Encryption->findText(qz::FromLatin1(encryption));
        m_ui->Encryption->setCurrentIndex(std::max(kept, 0));
        UpdateEncryptionControls();
    }
}

void TProperties_Page::FillInnerMethodList() {
    TProperties_Page_2* sub = SubDialog();
    const std::string eap = Text(sub->Pro_8021x_EAPType());
    struct Row {
        bool tunnel, userName, password, certBox, certChecked, certList;
    };
    // Enablement by method: MD5 and LEAP allow the password; TLS checks the certificate box and
    // enables the list but not the box; TTLS and PEAP allow everything. Any other method leaves
    // only the identity enabled, which is always on.
    Row row{false, false, false, false, false, false};
    if (eap == "MD5" || eap == "LEAP") {
        row.password = true;
    } else if (eap == "TLS") {
        row.certChecked = row.certList = true;
    } else if (eap == "TTLS" || eap == "PEAP") {
        row = {true, true, true, true, true, true};
    }
    sub->Pro_8021x_Tunnel()->setEnabled(row.tunnel);
    sub->Pro_8021x_username()->setEnabled(row.userName);
    sub->Pro_8021x_password()->setEnabled(row.password);
    sub->Pro_8021x_Identity()->setEnabled(true);
    sub->Cert_Check()->setChecked(row.certChecked);
    sub->Cert_Check()->setEnabled(row.certBox);
    sub->Pro_8021x_cer()->setEnabled(row.certList);

    ProfileRecord& record = Record();
    // The method's code goes into the bits of flagsB above the low four, which are kept.
    record.flagsB = static_cast<std::uint8_t>((record.flagsB & 0x0F) |
                                              (EapCodeFromName(eap) << ProfileFlagsB::kEapShift));
    const auto selectRecordCertificate = [&] {
        QComboBox* list = sub->Pro_8021x_cer();
        // The record's certificate index is capped at the last item. On an empty list this gives
        // -1, meaning no selection.
        list->setCurrentIndex(std::min(ProfileCertificateIndex(record), list->count() - 1));
    };
    if (eap == "TTLS" || eap == "PEAP") {
        QComboBox* tunnel = sub->Pro_8021x_Tunnel();
        SetItems(tunnel, InnerMethodItems(eap));
        const int stored =
            eap == "TTLS" ? ProfileTtlsInnerMethod(record) : ProfilePeapInnerMethod(record);
        // When editing, the tunnel index comes from the view as loaded; otherwise it comes from
        // the record's stored inner method for this EAP type.
        tunnel->setCurrentIndex(EditingProfile ? m_view.innerMethodIndex : stored);
    }
    if (eap == "TLS" || eap == "TTLS") {
        selectRecordCertificate();
        SelectCertificate();
    } else if (eap == "PEAP") {
        const int inner = sub->Pro_8021x_Tunnel()->currentIndex();
        // For PEAP, inner item 2 turns off the certificate box and the password, and item 1 turns
        // off the password only.
        if (inner == 2) {
            sub->Cert_Check()->setChecked(false);
            sub->Cert_Check()->setEnabled(false);
            sub->Pro_8021x_password()->setEnabled(false);
        } else if (inner == 1) {
            sub->Pro_8021x_password()->setEnabled(false);
        }
        selectRecordCertificate();
    }
}

void TProperties_Page::FillCertificateList() {
    QComboBox* list = SubDialog()->Pro_8021x_cer();
    // The global list head is replaced by a fresh read of the user's certificates; the items
    // follow the list order. Each item is the quoted subject and issuer, with a null field shown
    // empty. Example: subject A, issuer B gives "A" "B" in quotes.
    CertificateListHead = QZ_GetUserCertList();
    list->clear();
    for (const CertListNode* node = CertificateListHead; node != nullptr; node = node->next) {
        const std::string item = "\"" + std::string(node->subject ? node->subject : "") + "\" \"" +
                                 std::string(node->issuer ? node->issuer : "") + "\"";
        list->addItem(qz::FromLatin1(item));
    }
}

void TProperties_Page::SelectCertificate() {
    const int index = SubDialog()->Pro_8021x_cer()->currentIndex();
    // The record takes the certificate node at the list's current index.
    SelectCertificateNode(CertificateAt(CertificateListHead, index), Record());
}

void TProperties_Page::StoreCertificateChoice() {
    const int index = SubDialog()->Pro_8021x_cer()->currentIndex();
    // No selection (-1) is stored as index 0.
    Record().certificateIndex = static_cast<std::uint32_t>(std::max(index, 0));
    SelectCertificate();
}

void TProperties_Page::GenerateWepKeysFromPassphrase() {
    if (!Wep())
        return;
    const std::optional<std::string> passphrase = Typed(m_ui->Passphrase);
    // A passphrase that is empty but valid clears only key 1. An unrepresentable one falls through
    // and empties all four.
    if (passphrase && passphrase->empty()) {
        m_ui->Net_Key_1->clear();
        return;
    }
    // A passphrase beyond Latin-1 makes no keys: keys of '?' in its place
    // would not be the user's. OK then finds no key and says so.
    const auto texts =
        passphrase ? WepKeyTextsFromPassphrase(*passphrase, m_ui->Key_Length->currentIndex() == 1)
                   : std::array<std::string, 4>{};
    QLineEdit* const keys[] = {m_ui->Net_Key_1, m_ui->Net_Key_2, m_ui->Net_Key_3, m_ui->Net_Key_4};
    for (int i = 0; i < 4; ++i)
        keys[i]->setText(qz::FromLatin1(texts[i]));
}

bool TProperties_Page::BuildProfileFromForm(std::string* refusal, ProfileStoreOutcome* stored) {
    TProperties_Page_2* sub = SubDialog();
    // Marked dirty before any check, so it stays set also when the build is refused.
    ProfileListDirty = 1;
    PropertiesInput in;
    in.name = Typed(m_ui->Profile_name);
    in.ssid = Typed(m_ui->net_ssid);
    // With both name and SSID filled, the key edits go back to password echo.
    if (!m_ui->Profile_name->text().isEmpty() && !m_ui->net_ssid->text().isEmpty())
        m_ui->unmaskkey->setChecked(true);
    QLineEdit* const keys[] = {m_ui->Net_Key_1, m_ui->Net_Key_2, m_ui->Net_Key_3, m_ui->Net_Key_4};
    int channel = 0, frequency = 0;  // asked as the driver expects; not used
    QZ_GetStatusChannelInfo(&channel, &frequency);
    in.channelItem = Text(sub->adhoc_channel());
    in.adhoc = sub->Adhoc_check()->isChecked();
    in.authentication = Text(m_ui->Authentication);
    in.encryption = Text(m_ui->Encryption);
    // Key_Index items read as 1 to 4; the minus one turns them into 0 to 3. A non-numeric text
    // gives -1.
    in.keyIndex = m_ui->Key_Index->currentText().toInt() - 1;
    for (int i = 0; i < 4; ++i)
        in.keys[i] = Typed(keys[i]);
    in.eapName = Text(sub->Pro_8021x_EAPType());
    in.tunnelIndex = sub->Pro_8021x_Tunnel()->currentIndex();
    in.userName = Typed(sub->Pro_8021x_username());
    in.identity = Typed(sub->Pro_8021x_Identity());
    in.password = Typed(sub->Pro_8021x_password());
    in.certificateChecked = sub->Cert_Check()->isChecked();
    in.certificateIndex = sub->Pro_8021x_cer()->currentIndex();
    in.certificateList = CertificateListHead;
    // The stored record is passed only when an Edit opened the dialog, so the build can start from
    // it.
    in.edited = m_edit.index >= 0 ? &m_edit.record : nullptr;

    ProfileRecord record;
    const BuildOutcome outcome = BuildProfileRecord(in, record);
    // On refusal the record is unchanged and the dialog stays open. The box appears only when the
    // dialog is visible, and the text also goes to the caller.
    if (outcome.refusal) {
        ShowBox(outcome.refusal->text, outcome.refusal->caption);
        if (refusal != nullptr)
            *refusal = outcome.refusal->text;
        return false;
    }
    if (refusal != nullptr)
        refusal->clear();
    Record() = record;

    if (outcome.wepKeys) {
        const int index = record.keyIndex;
        // The chosen key's typed length picks the format. Example: "abcde" (5) or 13 characters
        // mean ASCII; 10 or 26 characters mean Hex.
        const bool ascii = in.keys[index]->size() == 5 || in.keys[index]->size() == 13;
        m_ui->Ascii_Check->setChecked(ascii);
        m_ui->Hex_Check->setChecked(!ascii);
        for (int i = 0; i < 4; ++i) {
            // The hex forms go into ProfileView's key buffers, bounded by each buffer's size, and
            // the chosen key's edit shows its hex form.
            qz::SetFieldText(reinterpret_cast<char*>(ProfileView.keyBuffers[i]),
                             sizeof ProfileView.keyBuffers[i], outcome.hexKeys[i]);
        }
        keys[index]->setText(qz::FromLatin1(outcome.hexKeys[index]));
    }
    // For an 802.1x record the sub-dialog is brought in line with the method, tunnel and
    // certificate just built.
    if (Profile8021x(record)) {
        // The sub-dialog follows the record built (method, tunnel, certificate).
        FillInnerMethodList();
        SelectCertificate();
    }

    NewProfileFromView = 0;
    m_ui->net_ssid->setEnabled(false);
    ProfileStoreRequest request;
    // The store is told whether the dialog is visible, which is not the case when driven hidden by
    // the panel.
    request.dialogShowing = isVisible();
    request.edit = m_edit;
    const bool done = AddProfile(Record(), request, stored);
    // After a successful store, a later OK in this dialog no longer refers to the stored record
    // just written.
    if (done)
        m_edit = TStoredProfileRef{};
    // The dialog closes whether or not the store succeeded.
    close();
    // After success, when the scan came from the setup form, that form moves on to its TCP/IP
    // page.
    if (done && ScanIntoSetupForm != 0 && Setup_Form != nullptr)
        Setup_Form->ShowTcpIpPage();
    return done;
}

void TProperties_Page::Property_OKClick() {
    // The key and its confirmation must match before anything is built.
    if (m_ui->Key_Input->text() != m_ui->Key_Input_Confirm->text()) {
        ShowBox(kWrongKeyText, kWirelessCaption);
        return;
    }
    BuildProfileFromForm();
}

void TProperties_Page::Properties_cancelClick() {
    close();
}

void TProperties_Page::Button1Click() {
    SubDialog()->OpenModal(this);
}

void TProperties_Page::AuthenticationSelect() {
    UpdateAuthControls();
    UpdateEncryptionControls();
}

void TProperties_Page::EncryptionSelect() {
    UpdateEncryptionControls();
}

void TProperties_Page::SetKeyFormat(KeyFormat format) {
    {
        // Signals are blocked so the three boxes' toggled handlers do not call back into this
        // method while it sets them.
        const QSignalBlocker a(m_ui->Ascii_Check), h(m_ui->Hex_Check), p(m_ui->passphrase_check);
        m_ui->Ascii_Check->setChecked(format == KeyFormat::Ascii);
        m_ui->Hex_Check->setChecked(format == KeyFormat::Hex);
        m_ui->passphrase_check->setChecked(format == KeyFormat::Passphrase);
    }
    // Passphrase mode disables ASCII/Hex, the length and every manual key edit, and enables only
    // the passphrase. Leaving it clears the passphrase; the passphrase box itself stays enabled.
    const bool passphrase = format == KeyFormat::Passphrase;
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_ui->Ascii_Check, m_ui->Hex_Check, m_ui->Net_Key_1, m_ui->Net_Key_2, m_ui->Net_Key_3,
             m_ui->Net_Key_4, m_ui->Key_Input, m_ui->Key_Input_Confirm, m_ui->Key_Length}) {
        w->setEnabled(!passphrase);
    }
    m_ui->Passphrase->setEnabled(passphrase);
    if (!passphrase)
        m_ui->Passphrase->clear();
}

// "ASCII", "Hex" and "PASSPHRASE" are one choice: the box checked wins;
// unchecking ASCII or Hex outside passphrase mode checks the other.
void TProperties_Page::Ascii_CheckClick(bool checked) {
    // Example: unchecking Hex while passphrase is off selects ASCII. With passphrase on, an
    // uncheck changes nothing.
    if (checked)
        SetKeyFormat(KeyFormat::Ascii);
    else if (!m_ui->passphrase_check->isChecked())
        SetKeyFormat(KeyFormat::Hex);
}

void TProperties_Page::Hex_CheckClick(bool checked) {
    if (checked)
        SetKeyFormat(KeyFormat::Hex);
    else if (!m_ui->passphrase_check->isChecked())
        SetKeyFormat(KeyFormat::Ascii);
}

void TProperties_Page::passphrase_checkClick(bool checked) {
    // Unchecking the passphrase always returns to Hex.
    SetKeyFormat(checked ? KeyFormat::Passphrase : KeyFormat::Hex);
}

void TProperties_Page::PassphraseChange() {
    // Each change of the passphrase regenerates all four WEP keys.
    GenerateWepKeysFromPassphrase();
}

void TProperties_Page::Key_InputChange() {
    QLineEdit* const keys[] = {m_ui->Net_Key_1, m_ui->Net_Key_2, m_ui->Net_Key_3, m_ui->Net_Key_4};
    // For WEP the typed key mirrors into the edit of the selected index, clamped so -1 gives key
    // 1. For other encryptions it goes into key 1, which holds the TKIP/AES passphrase.
    const int index = std::clamp(m_ui->Key_Index->currentIndex(), 0, 3);
    (Wep() ? keys[index] : m_ui->Net_Key_1)->setText(m_ui->Key_Input->text());
}

void TProperties_Page::Key_IndexSelect(int index) {
    // Outside WEP the index is only remembered.
    if (!Wep()) {
        m_keyIndex = index;
        return;
    }
    const QString key = m_ui->Key_Input->text();
    const qsizetype length = key.size();
    // Before switching, the typed key must equal its confirmation and be 0, 5, 10, 13 or 26
    // characters long. Example: 7 characters are refused and the list goes back to the previous
    // index.
    if (key != m_ui->Key_Input_Confirm->text() ||
        (length != 0 && length != 5 && length != 10 && length != 13 && length != 26)) {
        ShowBox(kWrongKeyText, kWirelessCaption);
        m_ui->Key_Index->setCurrentIndex(m_keyIndex);
        return;
    }
    m_keyIndex = index;
    QLineEdit* const keys[] = {m_ui->Net_Key_1, m_ui->Net_Key_2, m_ui->Net_Key_3, m_ui->Net_Key_4};
    const QString shown = keys[std::clamp(index, 0, 3)]->text();
    // The new index's key is shown in the input pair. Key_InputChange then writes the same text
    // back into that key's edit.
    m_ui->Key_Input->setText(shown);
    m_ui->Key_Input_Confirm->setText(shown);
}

void TProperties_Page::unmaskkeyClick(bool checked) {
    // Checked hides the keys with password echo; the passphrase edit is not affected.
    const QLineEdit::EchoMode mode = checked ? QLineEdit::Password : QLineEdit::Normal;
    for (QLineEdit* edit : {m_ui->Key_Input, m_ui->Key_Input_Confirm, m_ui->Net_Key_1,
                            m_ui->Net_Key_2, m_ui->Net_Key_3, m_ui->Net_Key_4}) {
        edit->setEchoMode(mode);
    }
}
