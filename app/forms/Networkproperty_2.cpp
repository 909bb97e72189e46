/*
 * Lets the properties dialog's 802.1x and ad hoc sub-dialog go back on Cancel to exactly the state
 * it opened with. A show the program asks for takes a snapshot of every control. The `finished`
 * signal, sent on both OK and Cancel, ends the opening so the next show snapshots again. The list
 * handlers pass each user choice to the properties page, which refills this dialog's inner method
 * and certificate lists. OK only asks the page to update its authentication list before closing;
 * nothing is stored here.
 */
#include "app/forms/Networkproperty_2.h"

#include <QShowEvent>
#include <QSignalBlocker>

#include "app/forms/Networkproperty.h"
#include "app/forms/PlainLabels.h"
#include "platform/framework/application.h"
#include "ui_Networkproperty_2.h"

// Created and deleted by ProgramEntry; null before the forms are made and after its cleanup.
TProperties_Page_2* Properties_Page_2 = nullptr;

namespace {

// The item texts in order; an empty box gives an empty list.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The blocker holds back all of the box's signals for the whole refill, so nothing connected to it
// sees the empty list or the index changes in between.
void Restore(QComboBox* box, const QStringList& items, int index, bool enabled) {
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(index);
    box->setEnabled(enabled);
}

}  // namespace

TProperties_Page_2::TProperties_Page_2(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TProperties_Page_2>()) {
    // `finished` comes on both accept and reject, so after either one the next show counts as a
    // new opening and takes a fresh snapshot.
    connect(this, &QDialog::finished, this, [this] { m_open = false; });
    m_ui->setupUi(this);
    ShowLabelsAsPlainText(this);
    connect(m_ui->Property_OK, &QPushButton::clicked, this, &TProperties_Page_2::Property_OKClick);
    connect(m_ui->Properties_cancel, &QPushButton::clicked, this,
            &TProperties_Page_2::Properties_cancelClick);
    // `toggled` also fires when the code calls setChecked, which is why Cancel blocks this box's
    // signals while restoring it.
    connect(m_ui->Adhoc_check, &QCheckBox::toggled, this, &TProperties_Page_2::Adhoc_checkClick);
    // Lists run their handlers on the user's choice only.
    connect(m_ui->Pro_8021x_EAPType, &QComboBox::activated, this,
            &TProperties_Page_2::Pro_8021x_EAPTypeSelect);
    connect(m_ui->Pro_8021x_Tunnel, &QComboBox::activated, this,
            &TProperties_Page_2::Pro_8021x_TunnelChange);
    // Fires on the code's own setChecked as well; Pro_8021x_TunnelChange relies on this to refill
    // the certificate list.
    connect(m_ui->Cert_Check, &QCheckBox::toggled, this, &TProperties_Page_2::Cert_CheckClick);
    connect(m_ui->Pro_8021x_cer, &QComboBox::activated, this,
            &TProperties_Page_2::Pro_8021x_cerSelect);
}

TProperties_Page_2::~TProperties_Page_2() = default;

QCheckBox* TProperties_Page_2::Adhoc_check() const {
    return m_ui->Adhoc_check;
}
QComboBox* TProperties_Page_2::adhoc_channel() const {
    return m_ui->adhoc_channel;
}
QComboBox* TProperties_Page_2::Pro_8021x_EAPType() const {
    return m_ui->Pro_8021x_EAPType;
}
QComboBox* TProperties_Page_2::Pro_8021x_Tunnel() const {
    return m_ui->Pro_8021x_Tunnel;
}
QLineEdit* TProperties_Page_2::Pro_8021x_username() const {
    return m_ui->Pro_8021x_username;
}
QLineEdit* TProperties_Page_2::Pro_8021x_Identity() const {
    return m_ui->Pro_8021x_Identity;
}
QLineEdit* TProperties_Page_2::Pro_8021x_password() const {
    return m_ui->Pro_8021x_password;
}
QCheckBox* TProperties_Page_2::Cert_Check() const {
    return m_ui->Cert_Check;
}
QComboBox* TProperties_Page_2::Pro_8021x_cer() const {
    return m_ui->Pro_8021x_cer;
}

// The page set by SetPropertiesPage, else the program's global, which may itself be null; every
// caller checks for null.
TProperties_Page* TProperties_Page_2::Page() const {
    return m_page != nullptr ? m_page : Properties_Page;
}

void TProperties_Page_2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, not from the program, and a show while
    // already open is a re-show; neither replaces the snapshot.
    if (!event->spontaneous() && !m_open) {
        m_open = true;
        FormShow();
    }
}

void TProperties_Page_2::OpenModal(QWidget* owner) {
    qz::ShowModal(this, owner);
}

// Records each list's items, choice and enabled state, the three edits' texts and enabled states,
// the certificate box's check and enabled state, and the PAC check and text.
void TProperties_Page_2::FormShow() {
    const auto combo = [](const QComboBox* box) {
        return ComboState{Items(box), box->currentIndex(), box->isEnabled()};
    };
    Snapshot& s = m_snapshot;
    s.adhocChecked = m_ui->Adhoc_check->isChecked();
    s.channel = combo(m_ui->adhoc_channel);
    s.eapType = combo(m_ui->Pro_8021x_EAPType);
    s.tunnel = combo(m_ui->Pro_8021x_Tunnel);
    s.privision = combo(m_ui->privision);
    s.certificate = combo(m_ui->Pro_8021x_cer);
    s.userName = m_ui->Pro_8021x_username->text();
    s.identity = m_ui->Pro_8021x_Identity->text();
    s.password = m_ui->Pro_8021x_password->text();
    s.userNameEnabled = m_ui->Pro_8021x_username->isEnabled();
    s.identityEnabled = m_ui->Pro_8021x_Identity->isEnabled();
    s.passwordEnabled = m_ui->Pro_8021x_password->isEnabled();
    s.certChecked = m_ui->Cert_Check->isChecked();
    s.certEnabled = m_ui->Cert_Check->isEnabled();
    s.pacChecked = m_ui->Pro_8021x_PAC_Check->isChecked();
    s.pacText = m_ui->Pro_8021x_PAC_Edit->text();
}

void TProperties_Page_2::Properties_cancelClick() {
    // Back exactly as shown, without running the handlers that would refill
    // the lists; the record's EAP code is rebuilt by the next OK.
    const Snapshot& s = m_snapshot;
    {
        // Without the blocker, Adhoc_checkClick would run; the channel list's enabled state comes
        // from the snapshot instead.
        const QSignalBlocker block(m_ui->Adhoc_check);
        m_ui->Adhoc_check->setChecked(s.adhocChecked);
    }
    Restore(m_ui->adhoc_channel, s.channel.items, s.channel.index, s.channel.enabled);
    Restore(m_ui->Pro_8021x_EAPType, s.eapType.items, s.eapType.index, s.eapType.enabled);
    Restore(m_ui->Pro_8021x_Tunnel, s.tunnel.items, s.tunnel.index, s.tunnel.enabled);
    Restore(m_ui->privision, s.privision.items, s.privision.index, s.privision.enabled);
    Restore(m_ui->Pro_8021x_cer, s.certificate.items, s.certificate.index, s.certificate.enabled);
    m_ui->Pro_8021x_username->setText(s.userName);
    m_ui->Pro_8021x_Identity->setText(s.identity);
    m_ui->Pro_8021x_password->setText(s.password);
    m_ui->Pro_8021x_username->setEnabled(s.userNameEnabled);
    m_ui->Pro_8021x_Identity->setEnabled(s.identityEnabled);
    m_ui->Pro_8021x_password->setEnabled(s.passwordEnabled);
    {
        // Restored after the certificate list and with signals blocked: otherwise Cert_CheckClick
        // would clear or refill the list restored just above.
        const QSignalBlocker block(m_ui->Cert_Check);
        m_ui->Cert_Check->setChecked(s.certChecked);
    }
    m_ui->Cert_Check->setEnabled(s.certEnabled);
    m_ui->Pro_8021x_PAC_Check->setChecked(s.pacChecked);
    m_ui->Pro_8021x_PAC_Edit->setText(s.pacText);
    // The chosen certificate's texts go with the list's choice.
    if (TProperties_Page* page = Page(); page != nullptr && s.certChecked)
        page->SelectCertificate();
    // Emits `finished`, which ends the opening.
    reject();
}

void TProperties_Page_2::Property_OKClick() {
    // The page rebuilds the authentication list for the network type now chosen here, before the
    // dialog closes.
    if (TProperties_Page* page = Page())
        page->UpdateNetworkTypeControls();
    accept();
}

void TProperties_Page_2::Adhoc_checkClick(bool checked) {
    // The channel list can be used only while ad hoc is checked.
    m_ui->adhoc_channel->setEnabled(checked);
}

void TProperties_Page_2::Pro_8021x_EAPTypeSelect() {
    // The page refills this dialog's inner method list for the EAP type the user chose.
    if (TProperties_Page* page = Page())
        page->FillInnerMethodList();
}

void TProperties_Page_2::Pro_8021x_TunnelChange() {
    // Only a choice of "TLS" touches the certificate controls; any other tunnel leaves them as
    // they are.
    if (m_ui->Pro_8021x_Tunnel->currentText() != QLatin1String("TLS"))
        return;
    // Unchecked, then checked: the box's handler refills the list.
    m_ui->Cert_Check->setEnabled(false);
    m_ui->Cert_Check->setChecked(false);
    m_ui->Cert_Check->setChecked(true);
}

void TProperties_Page_2::Cert_CheckClick(bool checked) {
    QComboBox* list = m_ui->Pro_8021x_cer;
    // Checked: the page fills the list and sets the certificate texts, then the list is enabled
    // and its first item is chosen, or no item (-1) when the list is empty. Unchecked: the list is
    // emptied and disabled.
    if (checked) {
        if (TProperties_Page* page = Page()) {
            page->FillCertificateList();
            page->SelectCertificate();
        }
        list->setEnabled(true);
        list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    } else {
        list->clear();
        list->setEnabled(false);
    }
}

void TProperties_Page_2::Pro_8021x_cerSelect() {
    // The page updates the certificate texts to match the user's choice.
    if (TProperties_Page* page = Page())
        page->SelectCertificate();
}
