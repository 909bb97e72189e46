/*
 * Runs a four-page, frameless setup wizard: station type, network choice, TCP/IP addresses and DNS
 * servers. The page shown in PageControl1 changes only through the wizard's buttons and
 * ChoosePage. The four header pictures drag the window. Global flags are shared with the survey
 * and the properties dialog: ScanIntoSetupForm sends survey results into ScanList(),
 * ScanTypeFilter is 1 while the wizard shows, and WizardResumeAtTcpIp makes the next ChoosePage
 * open the TCP/IP page once. The octet edits are kept in groups of four; Next and Finish hand
 * their Latin-1 texts to StoreTcpIpTexts and StoreDnsText.
 */
#include "app/forms/Easyconfig.h"

#include <QApplication>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QShowEvent>
#include <QTabBar>
#include <QTreeWidgetItem>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/Getwinver.h"
#include "app/core/Siteservey.h"
#include "app/forms/KeyFilter.h"
#include "app/forms/Main.h"
#include "app/forms/Networkproperty.h"
#include "app/forms/PlainLabels.h"
#include "platform/msgbox/msgbox.h"
#include "platform/text/qtext.h"
#include "ui_Easyconfig.h"

// The single wizard instance, reached through this global by the main window's Easy Setup action
// and by CloseDialogs.
TSetup_Form* Setup_Form = nullptr;

namespace {

// The window's region in its own coordinates, right and bottom excluded: the
// part of the original's window below its caption and inside its borders.
QRect WizardRegion(const std::string& versionName) {
    return versionName == "Windows XP" ? QRect(QPoint(9, 36), QPoint(417, 293))
                                       : QRect(QPoint(8, 29), QPoint(417, 286));
}

// Paints the banner that each header picture shows at the picture's own size, with the wizard's
// title drawn in bold 13-point text.
QPixmap HeaderPicture(QSize size, const QString& title) {
    QPixmap picture(size);
    QPainter p(&picture);
    QLinearGradient band(0, 0, size.width(), 0);
    band.setColorAt(0, QColor(0x10, 0x3C, 0x8C));
    band.setColorAt(1, QColor(0x6C, 0xA8, 0xE8));
    p.fillRect(picture.rect(), band);
    p.setRenderHint(QPainter::Antialiasing);
    // Three arcs of a radio wave at the left.
    p.setPen(QPen(Qt::white, 3));
    // The wave's centre sits 22 px from the left edge and 12 px above the bottom, so the arcs rise
    // from the lower left corner.
    const QPoint centre(22, size.height() - 12);
    // Radii 10, 20 and 30 give three arcs; drawArc takes its angles in sixteenths of a degree, so
    // 0 to 90 * 16 draws the quarter from three o'clock up to twelve.
    for (int r = 10; r <= 30; r += 10)
        p.drawArc(QRect(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, 90 * 16);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 3, 3);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(13);
    p.setFont(font);
    // The title starts 64 px in, clear of the widest arc, whose right end lies at 22 + 30 = 52 px.
    p.drawText(picture.rect().adjusted(64, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
    p.setPen(QColor(0x08, 0x20, 0x50));
    // A darker rule along the last pixel row separates the banner from the page below it.
    p.drawLine(0, size.height() - 1, size.width(), size.height() - 1);
    return picture;
}

}  // namespace

// The form is built from the generated UI. The octet edits are collected, the window is made
// frameless at a fixed size, and the signal and header handlers are installed by ConnectControls.
TSetup_Form::TSetup_Form(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TSetup_Form>()) {
    m_ui->setupUi(this);
    ShowLabelsAsPlainText(this);
    Ui::TSetup_Form& ui = *m_ui;
    // Each address is four separate edits, one per octet, kept in order so that Octets() returns
    // the texts as octets 0 to 3.
    m_ip = {ui.IP_Edit_1, ui.IP_Edit_2, ui.IP_Edit_3, ui.IP_Edit_4};
    m_mask = {ui.MASK_Edit_1, ui.MASK_Edit_2, ui.MASK_Edit_3, ui.MASK_Edit_4};
    m_gateway = {ui.Gateway_Edit_1, ui.Gateway_Edit_2, ui.Gateway_Edit_3, ui.Gateway_Edit_4};
    m_primaryDns = {ui.Primy_Edit_1, ui.Primy_Edit_2, ui.Primy_Edit_3, ui.Primy_Edit_4};
    m_secondaryDns = {ui.Sec_Edit_1, ui.Sec_Edit_2, ui.Sec_Edit_3, ui.Sec_Edit_4};
    // No caption and no border: the header pictures move the window.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The window stays 420 x 300; the mask that ChoosePage sets from WizardRegion then cuts the
    // visible part out of this area.
    setFixedSize(420, 300);
    // Hidden from the start too, so the first showing lays the pages out without it.
    m_ui->PageControl1->tabBar()->hide();
    // The survey list stays sorted by name. Its header cannot be clicked, so the user cannot
    // choose another order in the wizard.
    m_ui->Scanlist->sortByColumn(0, Qt::AscendingOrder);
    m_ui->Scanlist->header()->setSectionsClickable(false);
    m_ui->Scanlist->header()->resizeSection(0, 120);
    ConnectControls();
}

TSetup_Form::~TSetup_Form() = default;

void TSetup_Form::ConnectControls() {
    Ui::TSetup_Form& ui = *m_ui;
    connect(ui.Sel_Sta_Next, &QPushButton::clicked, this, &TSetup_Form::Sel_Sta_NextClick);
    connect(ui.Sta_Cancel, &QPushButton::clicked, this, &TSetup_Form::Sta_CancelClick);
    connect(ui.Button6, &QPushButton::clicked, this, &TSetup_Form::Button6Click);
    connect(ui.IBSS_BACK, &QPushButton::clicked, this, &TSetup_Form::IBSS_BACKClick);
    connect(ui.IBSS_NEXT, &QPushButton::clicked, this, &TSetup_Form::IBSS_NEXTClick);
    connect(ui.New_IBSS_btn, &QPushButton::clicked, this, &TSetup_Form::New_IBSS_btnClick);
    connect(ui.IBSS_Cancel, &QPushButton::clicked, this, &TSetup_Form::IBSS_CancelClick);
    // Toggling a radio group emits toggled(false) for the button that was on and toggled(true) for
    // the new one. Only the true edge runs a handler, so each change acts once.
    connect(ui.Manual_Radio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Manual_RadioClick();
    });
    connect(ui.DHCP_Radio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            DHCP_RadioClick();
    });
    connect(ui.Button10, &QPushButton::clicked, this, &TSetup_Form::Button10Click);
    connect(ui.Set_TCP_Next, &QPushButton::clicked, this, &TSetup_Form::Set_TCP_NextClick);
    connect(ui.Button12, &QPushButton::clicked, this, &TSetup_Form::Button12Click);
    connect(ui.DNSMnual_Radio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            DNSMnual_RadioClick();
    });
    connect(ui.DNSAuto_Radio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            DNSAuto_RadioClick();
    });
    connect(ui.DNS_Back, &QPushButton::clicked, this, &TSetup_Form::DNS_BackClick);
    connect(ui.EZConfig_Finish, &QPushButton::clicked, this, &TSetup_Form::EZConfig_FinishClick);

    // All four header pictures get the same three handlers, so whichever page is showing, its
    // header drags the window.
    for (TImageEx* header : {ui.ImageEx1, ui.ImageEx2, ui.ImageEx3, ui.ImageEx4}) {
        header->OnMouseDown = [this](QObject*, Qt::MouseButton button, int x, int y) {
            ImageExMouseDown(button, x, y);
        };
        header->OnMouseMove = [this](QObject*, Qt::MouseButtons, int x, int y) {
            ImageExMouseMove(x, y);
        };
        header->OnMouseUp = [this](QObject*, Qt::MouseButton button, int, int) {
            ImageExMouseUp(button);
        };
    }
    // Every octet edit gets NumberEditDropsKey as its key filter, so typed characters that it
    // refuses never reach the edit.
    for (const OctetEdits* group : {&m_ip, &m_mask, &m_gateway, &m_primaryDns, &m_secondaryDns}) {
        for (QLineEdit* edit : *group)
            InstallKeyFilter(edit, NumberEditDropsKey);
    }
}

void TSetup_Form::DrawHeaderPictures(bool draw) {
    // Drawn for each showing and let go with the hiding: a wizard that is
    // never opened holds no pictures (nor the bold font of their title).
    for (TImageEx* header : {m_ui->ImageEx1, m_ui->ImageEx2, m_ui->ImageEx3, m_ui->ImageEx4})
        header->setPixmap(draw ? HeaderPicture(header->size(), windowTitle()) : QPixmap());
}

// The survey fills this list while ScanIntoSetupForm is 1.
QTreeWidget* TSetup_Form::ScanList() const {
    return m_ui->Scanlist;
}

// ---- showing and closing ----------------------------------------------------------

void TSetup_Form::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, such as a restore after a minimise. They keep
    // the current page and pictures; only the program's own show() resets the wizard.
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        DrawHeaderPictures(true);
        FormShow();
    }
}

void TSetup_Form::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // A spontaneous hide, such as a minimise, leaves ScanTypeFilter and ScanIntoSetupForm set, so
    // the wizard's survey keeps going to the wizard.
    if (!event->spontaneous()) {
        FormClose();
        DrawHeaderPictures(false);
    }
}

void TSetup_Form::FormShow() {
    // The pages change only by the buttons.
    m_ui->PageControl1->tabBar()->hide();
    ChoosePage();
}

// GetWindowsVersionName fills the name that picks the mask region; the version code and service
// pack are not used here.
void TSetup_Form::ChoosePage() {
    std::string name, servicePack;
    int code = 0;
    GetWindowsVersionName(name, code, servicePack);
    setMask(QRegion(WizardRegion(name)));
    // WizardResumeAtTcpIp is consumed here. It is reset to 0, so only the first ChoosePage after a
    // network was chosen opens the TCP/IP page, and later ones start over at the station-type
    // page.
    if (WizardResumeAtTcpIp != 0) {
        WizardResumeAtTcpIp = 0;
        m_ui->PageControl1->setCurrentIndex(kSetupPageTcpIp);
    } else {
        m_ui->PageControl1->setCurrentIndex(kSetupPageStationType);
    }
    // Survey results are filtered for as long as the wizard shows; FormClose sets ScanTypeFilter
    // back to 0.
    ScanTypeFilter = 1;
}

void TSetup_Form::FormClose() {
    ScanTypeFilter = 0;
    // Surveys made from now on are the main window's.
    ScanIntoSetupForm = 0;
}

void TSetup_Form::CloseWizard() {
    close();
    ScanIntoSetupForm = 0;
}

// The TCP/IP page is shown only to administrators, and only while the wizard is on screen.
void TSetup_Form::ShowTcpIpPage() {
    if (IsAdministrator == 1 && isVisible())
        m_ui->PageControl1->setCurrentIndex(kSetupPageTcpIp);
}

void TSetup_Form::ShowRangeError() {
    // The wizard may be open from the tray with the main window hidden.
    if (isVisible()) {
        qz::msgbox::Show(kOctetRangeText, "Error", qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP,
                         this);
    }
}

// ---- window dragging --------------------------------------------------------------

void TSetup_Form::ImageExMouseDown(Qt::MouseButton button, int x, int y) {
    // Only the left button starts a drag. m_dragStart is kept in the header picture's coordinates.
    if (button != Qt::LeftButton)
        return;
    m_dragStart = QPoint(x, y);
    // The override cursor is pushed only when no drag is running, so the single
    // restoreOverrideCursor in ImageExMouseUp balances it.
    if (!m_dragging)
        QApplication::setOverrideCursor(Qt::SizeAllCursor);
    m_dragging = true;
}

void TSetup_Form::ImageExMouseMove(int x, int y) {
    // The picture moves with the window, so each move reports x, y relative to the new position.
    // For example, a press at (50, 10) followed by a move to (60, 14) shifts the window by (10,
    // 4).
    if (m_dragging)
        move(pos() + QPoint(x, y) - m_dragStart);
}

void TSetup_Form::ImageExMouseUp(Qt::MouseButton button) {
    if (button != Qt::LeftButton || !m_dragging)
        return;
    QApplication::restoreOverrideCursor();
    m_dragging = false;
}

// ---- page 0 -------------------------------------------------------------------------

void TSetup_Form::Sel_Sta_NextClick() {
    Ui::TSetup_Form& ui = *m_ui;
    const bool adhoc = ui.Adhoc_check->isChecked();
    // ScanTypeAdHoc tells the survey which kind of network to list: 1 for peers, 0 for access
    // points.
    ScanTypeAdHoc = adhoc ? 1 : 0;
    ui.Select_IBSS_Title->setText(adhoc ? kSelectPeerTitle : kSelectAccessPointTitle);
    ui.New_IBSS_btn->setVisible(adhoc);
    ui.PageControl1->setCurrentIndex(kSetupPageNetwork);
    // From here on, survey results fill the wizard's list, not the main window's.
    ScanIntoSetupForm = 1;
    StartSurvey();
    // Users without administrator rights get no TCP/IP page. Their Next becomes Finish at x = 296,
    // and their Cancel is disabled.
    const bool administrator = IsAdministrator == 1;
    ui.IBSS_Cancel->setEnabled(administrator);
    ui.IBSS_NEXT->setText(administrator ? "Next" : "Finish");
    ui.IBSS_NEXT->move(administrator ? 168 : 296, ui.IBSS_NEXT->y());
}

void TSetup_Form::Sta_CancelClick() {
    CloseWizard();
}

// ---- page 1 -------------------------------------------------------------------------

void TSetup_Form::StartSurvey() {
    QTreeWidget* list = m_ui->Scanlist;
    list->clear();
    // A placeholder row shows while StartSiteservey_Thread runs; the survey's results replace it.
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromLatin1(kScanningText));
    StartSiteservey_Thread();
}

void TSetup_Form::Button6Click() {
    StartSurvey();
}

// Going back empties the list, so a later Next starts a fresh survey through Sel_Sta_NextClick.
void TSetup_Form::IBSS_BACKClick() {
    m_ui->Scanlist->clear();
    m_ui->PageControl1->setCurrentIndex(kSetupPageStationType);
}

void TSetup_Form::IBSS_NEXTClick() {
    // Whatever follows, an administrator's next activation of the wizard
    // opens the TCP/IP page; others have no such page.
    if (IsAdministrator == 1)
        WizardResumeAtTcpIp = 1;
    // While zero configuration manages the adapter, no profile is made from the list, but
    // WizardResumeAtTcpIp stays set for administrators.
    if (ZeroConfigActive != 0)
        return;
    NewProfileFromView = 1;
    QTreeWidget* list = m_ui->Scanlist;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        if (isVisible()) {
            qz::msgbox::Show(kNoItemSelectedText, "Error",
                             qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP, this);
            // The box's close activates the wizard again.
            if (WizardResumeAtTcpIp != 0)
                ChoosePage();
        }
        return;
    }
    QTreeWidgetItem* item = selected.front();
    // The chosen row's caption and sub-items are copied as Latin-1 texts into ProfileView, which
    // the properties dialog then shows.
    SelectedListIndex = list->indexOfTopLevelItem(item);
    std::vector<std::string> row;
    for (int c = 0; c < item->columnCount(); ++c)
        row.push_back(qz::ToLatin1(item->text(c)));
    WizardRowToView(row, ProfileView);
    if (IsAdministrator == 1) {
        // The dialog's close brings the TCP/IP page.
        ShowPropertiesPage();
    } else {
        // A user without administrator rights has no further pages: the dialog is opened and the
        // wizard closes behind it.
        ShowPropertiesPage();
        close();
    }
}

void TSetup_Form::New_IBSS_btnClick() {
    NewIbssView(ProfileView);
    NewProfileFromView = 1;
    // A new ad hoc network has no surveyed name, so the SSID edit of the properties dialog is
    // enabled for typing one.
    if (Properties_Page != nullptr) {
        if (auto* ssid = Properties_Page->findChild<QLineEdit*>("net_ssid"))
            ssid->setEnabled(true);
    }
    ShowPropertiesPage();
}

void TSetup_Form::ShowPropertiesPage() {
    if (Properties_Page == nullptr)
        return;
    // Qt::UniqueConnection keeps repeated opens from stacking duplicate connections.
    // PropertiesPageClosed disconnects it again, so only a dialog this wizard opened reports back
    // to it.
    connect(Properties_Page, &QDialog::finished, this, &TSetup_Form::PropertiesPageClosed,
            Qt::UniqueConnection);
    Properties_Page->Open(this);
}

void TSetup_Form::PropertiesPageClosed() {
    disconnect(Properties_Page, &QDialog::finished, this, &TSetup_Form::PropertiesPageClosed);
    // With WizardResumeAtTcpIp set by IBSS_NEXTClick, this brings the TCP/IP page; otherwise it
    // returns to the first page.
    if (isVisible())
        ChoosePage();
}

void TSetup_Form::IBSS_CancelClick() {
    CloseWizard();
}

// ---- page 2 -------------------------------------------------------------------------

void TSetup_Form::EnableOctets(const OctetEdits& edits, bool enabled) {
    // Disabling a group also clears its texts, so an automatic setting never carries old octets to
    // the store functions.
    for (QLineEdit* edit : edits) {
        edit->setEnabled(enabled);
        if (!enabled)
            edit->clear();
    }
}

OctetTexts TSetup_Form::Octets(const OctetEdits& edits) {
    OctetTexts texts;
    for (std::size_t i = 0; i < edits.size(); ++i)
        texts[i] = qz::ToLatin1(edits[i]->text());
    return texts;
}

void TSetup_Form::Manual_RadioClick() {
    for (const OctetEdits* group : {&m_ip, &m_mask, &m_gateway})
        EnableOctets(*group, true);
}

void TSetup_Form::DHCP_RadioClick() {
    for (const OctetEdits* group : {&m_ip, &m_mask, &m_gateway})
        EnableOctets(*group, false);
}

void TSetup_Form::Button10Click() {
    m_ui->PageControl1->setCurrentIndex(kSetupPageNetwork);
}

void TSetup_Form::Set_TCP_NextClick() {
    // When DHCP is chosen the flag goes in with the octets. If StoreTcpIpTexts refuses any octet,
    // the range error shows and the page stays.
    if (!StoreTcpIpTexts(m_ui->DHCP_Radio->isChecked(), Octets(m_ip), Octets(m_mask),
                         Octets(m_gateway))) {
        ShowRangeError();
        return;
    }
    m_ui->PageControl1->setCurrentIndex(kSetupPageDns);
}

void TSetup_Form::Button12Click() {
    CloseWizard();
}

// ---- page 3 -------------------------------------------------------------------------

void TSetup_Form::DNSMnual_RadioClick() {
    // Both DNS groups are switched together, matching the manual choice.
    EnableOctets(m_primaryDns, true);
    EnableOctets(m_secondaryDns, true);
}

void TSetup_Form::DNSAuto_RadioClick() {
    EnableOctets(m_primaryDns, false);
    EnableOctets(m_secondaryDns, false);
}

void TSetup_Form::DNS_BackClick() {
    m_ui->PageControl1->setCurrentIndex(kSetupPageTcpIp);
}

void TSetup_Form::EZConfig_FinishClick() {
    if (!StoreDnsText(m_ui->DNSAuto_Radio->isChecked(), Octets(m_primaryDns),
                      Octets(m_secondaryDns))) {
        ShowRangeError();
        return;
    }
    // The wizard closes before the settings are applied. The main window shows "Setting...." and
    // hides its pages while RunWizardFinish works, and EndWizardSetting brings the pages back
    // afterwards.
    close();
    if (Main_Form != nullptr)
        Main_Form->ShowWizardSetting();
    RunWizardFinish();
    if (Main_Form != nullptr)
        Main_Form->EndWizardSetting();
}
