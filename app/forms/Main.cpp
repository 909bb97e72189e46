/*
 * Runs the program's main window: tray icon, adapter bring-up, radio on and off, power, session
 * and display notices, and the status, survey, profile and about pages. Most work is driven by
 * timers. Formactivetimer runs the first bring-up once, Information_timer polls the adapter's
 * state, Cardfindtimer waits for an adapter to appear, and ProfileTimer, TrayIcon_Timer,
 * ZerocfgTimer and AutoLink_Timer keep the lists, the tray and the link current. State is shared
 * through globals such as AdapterReady, RadioOff, BringUpPending and ProfileListDirty, which the
 * wizard and dialogs read too. Window-system messages reach WndProc through the message window
 * that CreateHandle makes.
 */
#include "app/forms/Main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidgetItem>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>

#include "app/core/AppState.h"
#include "app/core/Autolink.h"
#include "app/core/General.h"
#include "app/core/Hostproduct.h"
#include "app/core/Information.h"
#include "app/core/Ipreleasenew.h"
#include "app/core/Pingthread.h"
#include "app/core/Profile.h"
#include "app/core/Setservice.h"
#include "app/core/Siteservey.h"
#include "app/forms/Easyconfig.h"
#include "app/forms/FormPictures.h"
#include "app/forms/Networkproperty.h"
#include "app/forms/Networkproperty_2.h"
#include "app/forms/PlainLabels.h"
#include "app/forms/TuvKB_LCD.h"
#include "imaging/ImageFormatsPNG.h"
#include "platform/debuglog/debuglog.h"
#include "platform/framework/application.h"
#include "platform/framework/imagelist.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/windowsystem.h"
#include "platform/graphics/streams.h"
#include "platform/msgbox/msgbox.h"
#include "platform/osinfo/osinfo.h"
#include "platform/qtgraphics/bitmap_qimage.h"
#include "platform/registry/registry.h"
#include "platform/text/field.h"
#include "platform/text/qtext.h"
#include "trayicon/NcTray.h"
#include "ui_Main.h"

namespace wm = qz::wm;

// The single main window, reached through this global by the wizard and other forms.
TMain_Form* Main_Form = nullptr;

namespace {

// The host product's requests.
enum : wm::Msg {
    kAskCompare = 1979,
    kRadioOffRequest = 1980,
    kRadioOnRequest = 1981,
    kRadioOnRequest2 = 1982,
    kAskStatus = 1983,
    kShowPanel = 1984,
};

// The ACPI service's window is looked up by title on each call; when none exists, the message is
// dropped.
void PostToAcpiService(wm::Msg msg) {
    if (const wm::Hwnd acpi = wm::FindWindow(std::nullopt, kAcpiServiceTitle))
        wm::PostMessage(acpi, msg);
}

// Records the radio setting under the current user's state key; when the key cannot be opened,
// nothing is written.
void WriteRadioValue(const char* value) {
    qz::reg::HKey key;
    if (qz::reg::RegOpenKeyEx(qz::reg::Hive::CurrentUser, StateKeyPath, key) ==
        qz::reg::ERROR_SUCCESS) {
        qz::reg::RegSetString(key, "Radio", value);
    }
}

// A picture strip of the form resource, read with the PNG reader.
QImage ReadPngStrip(std::span<const std::uint8_t> png) {
    // On any read failure, an empty QImage is returned and the error is logged, so the image list
    // gets no pictures rather than the constructor throwing.
    try {
        TPNGGraphic graphic;
        qz::TMemoryStream stream(png);
        graphic.LoadFromStream(stream);
        return qz::BitmapToQImage(graphic);
    } catch (const std::exception& e) {
        qz::DebugLog(std::string("TMain_Form: a picture strip cannot be read: ") + e.what());
        return {};
    }
}

QTreeWidgetItem* SelectedItem(const QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

// A row's caption and sub-items as texts; a row has as many sub-items as it
// was given.
std::vector<std::string> RowTexts(const QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int c = 0; c < item->columnCount(); ++c)
        texts.push_back(qz::ToLatin1(item->text(c)));
    return texts;
}

// Sub-item `index` of a row, the empty text when the row has none there.
std::string SubItem(const QTreeWidgetItem* item, int index) {
    // Sub-item index maps to column index + 1. For example, a row with 3 columns gives column 2
    // for index 1, but the empty text for index 2, because 3 < 3 fails.
    return index + 1 < item->columnCount() ? qz::ToLatin1(item->text(index + 1)) : std::string();
}

void ShowNoItemSelected(QWidget* window) {
    if (window->isVisible()) {
        qz::msgbox::Show("No Item be selected!!", "Error",
                         qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP, window);
    }
}

// Profilelist as the user sees it.
ShownProfileList ShownProfiles(QTreeWidget* list) {
    ShownProfileList shown;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        // Each shown row is recorded as its name (column 0) and SSID (column 1). DeleteActedRow
        // compares these to spot a refill.
        shown.rows.push_back({qz::ToLatin1(item->text(0)), qz::ToLatin1(item->text(1))});
    }
    QTreeWidgetItem* selected = SelectedItem(list);
    // -1 means no row is selected; callers treat any negative value as nothing to act on.
    shown.selected = selected != nullptr ? list->indexOfTopLevelItem(selected) : -1;
    return shown;
}

// Deletes a row and leaves none selected: the toolkit would select the next
// one, a row the user did not pick.
void DeleteProfileRow(QTreeWidget* list, QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    list->selectionModel()->clear();
    delete item;
}

// Deletes the row a button acted on, as the list showed it before. A store
// operation may wait, and a refill inside the wait replaces every row: the
// list then shows the store already and no row of it is touched.
void DeleteActedRow(QTreeWidget* list, const ShownProfileList& before) {
    const ShownProfileList now = ShownProfiles(list);
    // The row is deleted only when the same row is still selected and every row's texts are
    // unchanged. Any refill during the wait leaves the list as it now is.
    if (before.selected < 0 || now.selected != before.selected || now.rows != before.rows)
        return;
    DeleteProfileRow(list, list->topLevelItem(before.selected));
}

QIcon ListIcon(const qz::ImageList* images, int index) {
    return images != nullptr ? images->ViewIcon(index) : QIcon();
}

}  // namespace

// Fills a survey list for both the main window and the wizard. A null list does nothing, and rows
// always replace the whole list, placeholder row included.
void FillScanTree(QTreeWidget* list, const std::vector<ScanRow>& rows, bool wizard,
                  const qz::ImageList* images) {
    if (list == nullptr)
        return;
    list->clear();
    for (const ScanRow& row : rows) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, qz::FromLatin1(row.ssid));
        item->setIcon(0, ListIcon(images, row.image));
        // The wizard flag picks which sub-items ScanRowSubItems gives each row; sub-item i lands
        // in column i + 1.
        const std::vector<std::string> sub = ScanRowSubItems(row, wizard);
        for (std::size_t i = 0; i < sub.size(); ++i)
            item->setText(static_cast<int>(i) + 1, qz::FromLatin1(sub[i]));
    }
}

// Formactivetimer and Main_Form_Size_Timer are built with true as their third argument.
// Formactivetimer switches itself off in its handler, so the first bring-up runs once.
TMain_Form::TMain_Form(QWidget* parent)
    : QWidget(parent),
      Formactivetimer([this] { FormactivetimerTimer(); }, 1000, true),
      Information_timer([this] { Information_timerTimer(); }, 1000),
      Cardfindtimer([this] { CardfindtimerTimer(); }, 2000),
      ProfileTimer([this] { ProfileTimerTimer(); }, 1000),
      TrayIcon_Timer([this] { TrayIcon_TimerTimer(); }, 1000),
      ZerocfgTimer([this] { ZerocfgTimerTimer(); }, 1000),
      AutoLink_Timer([this] { AutoLink_TimerTimer(); }, 10000),
      Main_Form_Size_Timer([this] { Main_Form_Size_TimerTimer(); }, 300, true),
      SuspendTimer([this] { SuspendTimerTimer(); }, 1000),
      m_ui(std::make_unique<Ui::TMain_Form>()) {
    m_ui->setupUi(this);
    ShowLabelsAsPlainText(this);
    setFixedSize(480, 585);
    Tray_PopupMenu = new QMenu(this);
    Tray_PopupMenu->setObjectName("Tray_PopupMenu");
    // The tray's right-click menu reuses the window's own actions, so a menu choice and a window
    // control run the same handlers.
    Tray_PopupMenu->addAction(m_ui->UseZeroConfig1);
    Tray_PopupMenu->addAction(m_ui->Open_utility);
    Tray_PopupMenu->addAction(m_ui->Hide_Utility);
    Tray_PopupMenu->addAction(m_ui->Easy_Setup);
    Tray_PopupMenu->addAction(m_ui->Exit1);

    // The tray icon as the form resource streams it: switched off, with the
    // image list and the popup menu on its right click.
    TrayIcon_Images = std::make_unique<qz::ImageList>(16, 16, this);
    // Both image lists take one PNG strip of 16 x 16 pictures; SetIconIndex and ListIcon pick
    // pictures from them by index.
    TrayIcon_Images->AddStrip(ReadPngStrip(TrayIcon_ImagesPng()));
    List_Images = std::make_unique<qz::ImageList>(16, 16, this);
    List_Images->AddStrip(ReadPngStrip(List_ImagesPng()));
    Tray_Menu = std::make_unique<qz::PopupMenu>(this);
    Tray_Menu->UseMenu(Tray_PopupMenu);
    TrayIcon = std::make_unique<TNcTrayIcon>(this);
    TrayIcon->BeginLoad();
    TrayIcon->SetEnabled(false);
    TrayIcon->SetIconList(TrayIcon_Images.get());
    TrayIcon->SetPopupMenu(Tray_Menu.get());
    TrayIcon->SetPopupMenuOn(ticRightClickUp);
    TrayIcon->Loaded();
    // A double click on the tray icon opens the window centred.
    TrayIcon->OnLButtonDblClick = [this](qz::Component*) { TrayIconLButtonDblClick(); };
    ConnectControls();
}

TMain_Form::~TMain_Form() {
    // No thread may outlive the program. The survey threads go last: one
    // that waits for its turn lets the clock run while it is joined, and no
    // other thread may act on that time.
    StopIPreleasenewThreads();
    StopSet_ServiceThreads();
    StopPing_Threads();
    StopSiteservey_Threads();
}

void TMain_Form::ConnectControls() {
    Ui::TMain_Form& ui = *m_ui;
    connect(ui.SelectCard_ok, &QPushButton::clicked, this, &TMain_Form::SelectCard_okClick);
    connect(ui.SelectCard_exit, &QPushButton::clicked, this, &TMain_Form::SelectCard_exitClick);
    connect(ui.TreeView1, &QTreeWidget::itemDoubleClicked, this, &TMain_Form::TreeView1DblClick);
    connect(ui.Disable_adapter_click, &QCheckBox::toggled, this,
            &TMain_Form::Disable_adapter_clickClick);
    connect(ui.WLANRFOFF, &QPushButton::clicked, this, &TMain_Form::WLANRFOFFClick);
    connect(ui.WLANRFON, &QPushButton::clicked, this, &TMain_Form::WLANRFONClick);
    connect(ui.Radio_off_click, &QCheckBox::toggled, this, &TMain_Form::Radio_off_clickClick);
    connect(ui.Show_Tray, &QCheckBox::toggled, this, &TMain_Form::Show_TrayClick);
    connect(ui.Main_Close_Btn, &QPushButton::clicked, this, &TMain_Form::Main_Close_BtnClick);
    connect(ui.Hide_Utility, &QAction::triggered, this, &TMain_Form::Hide_UtilityClick);
    connect(ui.Open_utility, &QAction::triggered, this, &TMain_Form::Open_utilityClick);
    connect(ui.Exit1, &QAction::triggered, this, &TMain_Form::Exit1Click);
    connect(ui.Easy_Setup, &QAction::triggered, this, &TMain_Form::Easy_SetupClick);
    connect(ui.Renew_ip_btn, &QPushButton::clicked, this, &TMain_Form::Renew_ip_btnClick);
    // Release_ip_btn takes its handler through its OnClick member, not through a Qt signal.
    ui.Release_ip_btn->OnClick = [this](QObject*) { Release_ip_btnClick(); };
    connect(ui.zeroconfig_click, &QCheckBox::toggled, this, &TMain_Form::zeroconfig_clickClick);
    connect(ui.UseZeroConfig1, &QAction::triggered, this, &TMain_Form::UseZeroConfig1Click);
    connect(ui.PageControl1, &QTabWidget::currentChanged, this, &TMain_Form::PageShown);
    connect(ui.Rescan_Btn, &QPushButton::clicked, this, &TMain_Form::Rescan_BtnClick);
    connect(ui.Scanlist, &QTreeWidget::itemDoubleClicked, this, &TMain_Form::ScanlistDblClick);
    connect(ui.Scanlist->header(), &QHeaderView::sectionClicked, this,
            &TMain_Form::ScanlistColumnClick);
    connect(ui.Profile_Connect, &QPushButton::clicked, this, &TMain_Form::Profile_ConnectClick);
    connect(ui.Add_Profile_btn, &QPushButton::clicked, this, &TMain_Form::Add_Profile_btnClick);
    connect(ui.Remove_Profile_btn, &QPushButton::clicked, this,
            &TMain_Form::Remove_Profile_btnClick);
    connect(ui.Edit_Profile_btn, &QPushButton::clicked, this, &TMain_Form::Edit_Profile_btnClick);
    connect(ui.Profilelist, &QTreeWidget::itemDoubleClicked, this,
            &TMain_Form::ProfilelistDblClick);
    connect(ui.SetDefault_Profile_btn, &QPushButton::clicked, this,
            &TMain_Form::SetDefault_Profile_btnClick);
    connect(ui.Pro_Config_btn, &QPushButton::clicked, this, &TMain_Form::Pro_Config_btnClick);
    connect(ui.Reset_tx_rx, &QPushButton::clicked, this, &TMain_Form::Reset_tx_rxClick);
    // Unlike the wizard's list, this header is clickable; ScanlistColumnClick sorts on the clicked
    // column.
    ui.Scanlist->header()->setSectionsClickable(true);
    // Names are the widest texts; the signal column needs only a percentage.
    ui.Scanlist->header()->resizeSection(0, 120);
    ui.Scanlist->header()->resizeSection(1, 55);
    ConnectAdvancedControls();
}

void TMain_Form::CreateHandle() {
    // Calling this a second time keeps the existing message window.
    if (m_window)
        return;
    // The window is registered under the class name TMain_Form with the window's title; every
    // message it receives goes to WndProc.
    m_window = std::make_unique<wm::MessageWindow>(
        "TMain_Form", qz::ToLatin1(windowTitle()),
        [this](wm::Msg msg, wm::WParam w, wm::LParam l) { return WndProc(msg, w, l); });
    m_window->SetWidget(this);
    // Session changes reach the main window (WTSRegisterSessionNotification).
    m_window->SetSessionNotification(true);
}

wm::Hwnd TMain_Form::Handle() const {
    // Before CreateHandle has run, this returns an empty handle.
    return m_window ? m_window->Handle() : wm::Hwnd{};
}

void TMain_Form::FormCreate() {
    // An ordinary window, the program's presence on the desktop: a window
    // manager takes a tool window for one that belongs to every other window
    // of the program, and stacks it over their dialogs and the panel.
    // Created off screen; the bring-up decides where it goes.
    resize(480, height());
    // -3000, -3000 keeps the window off every screen until BringUpAdapter, HideToTray or
    // ShowCentred places it.
    move(-3000, -3000);
    // Only administrators may switch zero configuration from the tray menu.
    m_ui->UseZeroConfig1->setEnabled(IsAdministrator == 1);
    // A second start that restores or raises the application window opens
    // this window from the tray.
    qz::Application::Instance().SetMainForm(this, [this] { OpenForSecondStart(); });
}

// ---- messages -----------------------------------------------------------------

wm::LResult TMain_Form::WndProc(wm::Msg msg, wm::WParam wParam, wm::LParam lParam) {
    // Every message is logged. snprintf cuts the line at 95 characters, so a long line is
    // shortened, never overrun.
    char line[96];
    std::snprintf(line, sizeof line, "TMain_Form: message %u wParam %llu lParam %lld", msg,
                  static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
    qz::DebugLog(line);

    // The message map.
    switch (msg) {
        case wm::WM_DISPLAYCHANGE:
            ReplaceDisplayPanel();
            break;
        case wm::WM_POWERBROADCAST:
            HandlePowerBroadcast(wParam);
            break;
        case wm::WM_DEVICECHANGE:
            RelistAdapters();
            break;
        case kShowPanel:
            ShowDisplayPanel();
            break;
        default:
            break;
    }

    // The window's own handling. The status question is answered whatever
    // the adapter's state: its answers for a missing or disabled adapter
    // exist for exactly that case.
    const bool ready = AdapterReady.load() == 1;
    // The second switch runs after the first, so one message can act in both. The host product's
    // requests are acted on only while AdapterReady is 1.
    switch (msg) {
        case kShowPanel:
            hide();
            TrayIcon->MinimizeApp();
            // The panel is the desktop's: the program's minimise leaves it,
            // and a minimise of its own ends here.
            if (TuvKB_LCD_Form != nullptr) {
                if (TuvKB_LCD_Form->isMinimized()) {
                    TuvKB_LCD_Form->showNormal();
                } else {
                    TuvKB_LCD_Form->show();
                }
                TuvKB_LCD_Form->raise();
            }
            break;
        case kAskCompare:
            if (ready)
                AnswerLauncherCompare();
            break;
        case kRadioOffRequest:
            if (ready)
                TurnRadioOff();
            break;
        case kRadioOnRequest:
            if (ready)
                TurnRadioOn();
            break;
        case kRadioOnRequest2:
            if (ready)
                RequestRadioOn();
            break;
        case kAskStatus:
            AnswerLauncherStatus();
            break;
        case wm::WM_WTSSESSION_CHANGE:
            HandleSessionChange(wParam, lParam);
            break;
        case wm::WM_DISPLAYCHANGE:
            if (PanelShowing())
                ReplaceDisplayPanel();
            break;
        case wm::WM_DEVICECHANGE:
            ReadAdapterList();
            break;
        default:
            break;
    }
    // Every message answers 0.
    return 0;
}

void TMain_Form::AnswerLauncherCompare() {
    // The answer text is registered as a window message, and that message's id is what the
    // launcher receives.
    const std::string answer = LauncherCompareAnswer();
    if (const wm::Hwnd launcher = wm::FindWindow(kLauncherClass, std::nullopt))
        wm::PostMessage(launcher, wm::RegisterWindowMessage(answer));
}

void TMain_Form::AnswerLauncherStatus() {
    // Each status name is registered before the launcher is looked up, even when no launcher
    // window exists.
    for (const char* name : kLauncherStatusNames)
        wm::RegisterWindowMessage(name);
    const wm::Hwnd launcher = wm::FindWindow(kLauncherClass, std::nullopt);
    if (!launcher)
        return;
    const std::string answer = LauncherStatusAnswer();
    // An empty answer posts nothing.
    if (!answer.empty())
        wm::PostMessage(launcher, wm::RegisterWindowMessage(answer));
}

// ---- adapter discovery, selection and bring-up ----------------------------------

void TMain_Form::FormactivetimerTimer() {
    BringUpAdapter();
    // The bring-up is tried once from this timer. Later bring-ups come from Cardfindtimer, a
    // resume or turning the radio on.
    Formactivetimer.SetEnabled(false);
    qz::Application::ReleaseFreeMemory();
}

void TMain_Form::BringUpAdapter() {
    // BringUpPending gates every bring-up. It is cleared at the end, except when no adapter is
    // listed or the single adapter fails to initialise; in those cases it stays set, so
    // Cardfindtimer's Usable case tries again.
    if (BringUpPending == 0)
        return;
    m_ui->Show_Tray->setChecked(true);
    ReadAdapterList();
    FillAdapterTree();
    const int count = ListedAdapterCount();
    if (count == 0) {
        AdapterReady = 0;
        ShowPage(kPageAvailableNetwork);
        ShowRadioButtons(false);
        EnableRadioButtons(false, false);
        TrayIcon->SetIconIndex(kTrayNoAdapter);
        ShowNoCardPanel(kNoCardBiosText);
        AdapterDisabledInDeviceManager = 0;
        AdapterMissing = 1;
        // The search for an arriving adapter; the bring-up stays pending.
        Cardfindtimer.SetEnabled(true);
        // Without a tray icon, the window would stay off screen with no way to open it, so it is
        // shown centred.
        if (!TrayIcon->Enabled())
            ShowCentred();
        return;
    }
    ShowTrayIcon(true);
    HideToTray();
    // With two or more adapters, none is initialised here. BringUpPending is still cleared, and
    // FormShow later offers the select-card page, because SelectionPending holds.
    if (count == 1) {
        SelectedAdapterName = ListedAdapterName(0);
        bool initialised = false;
        // A failed initialisation is taken as an adapter disabled in the device manager.
        // Cardfindtimer keeps checking, and BringUpPending stays 1.
        if (InitSelectedAdapter(&initialised) == kInitFailed) {
            AdapterReady = 0;
            ShowPage(kPageAvailableNetwork);
            ShowRadioButtons(false);
            EnableRadioButtons(false, false);
            ShowNoCardPanel(kNoCardDeviceManagerText);
            Cardfindtimer.SetEnabled(true);
            AdapterDisabledInDeviceManager = 1;
            AdapterMissing = 0;
            return;
        }
        // AdapterReady is set only when InitSelectedAdapter reports it initialised; otherwise
        // Information_timer's Usable case tries again on a later tick.
        if (initialised) {
            AdapterReady = 1;
            m_adapterInitialised = true;
        }
        HideNoCardPanel();
        AdapterDisabledInDeviceManager = 0;
        AdapterMissing = 0;
        ShowRadioButtons(true);
        EnableRadioButtons(false, true);
        // On the first run after install, the driver's wireless modes are set to 0.
        if (FirstRunAfterInstall == 1) {
            QZ_SetWirelessMode(0);
            QZ_SetAdhocDefaultWirelessMode(0);
        }
        QZ_SetRadioOff(0);
        if (TakeAdapterFromZeroConfig())
            ZerocfgTimer.SetEnabled(true);
        ProfileTimer.SetEnabled(true);
        TrayIcon_Timer.SetEnabled(true);
        Information_timer.SetEnabled(true);
        // On the heap: a hundred records (100 KB) would leave the stack's pages
        // resident for the life of the program.
        const auto ownProfiles = std::make_unique<ProfileArray>();
        ProfileArray& profiles = *ownProfiles;
        // The general page opens when at least one profile is stored; otherwise the survey page
        // opens.
        ShowPage(LoadProfiles(profiles) > 0 ? kPageGeneral : kPageAvailableNetwork);
        AutoLinkStep();
        AutoLink_Timer.SetEnabled(true);
    }
    BringUpPending = 0;
    // Messages are pumped for 2 seconds before the timer handler returns.
    WaitPumpingMessages(2000);
}

void TMain_Form::Information_timerTimer() {
    // An unplug rereads the adapter list once; UnplugHandled stays 1 until the adapter is usable
    // again.
    if (QZ_IsUnplug() != 0 && UnplugHandled == 0)
        ReadAdapterList();
    switch (ListedAdapterState()) {
        case ListedAdapter::None:
            // Not ready any more: a re-plugged adapter is initialised again.
            AdapterReady = 0;
            ProfileTimer.SetEnabled(false);
            TrayIcon_Timer.SetEnabled(false);
            Cardfindtimer.SetEnabled(true);
            // SuppressNoCardPanel skips the panel, the dialog closes and the tray update, but the
            // timers still stop and UnplugHandled is still set.
            if (SuppressNoCardPanel == 0) {
                ShowNoCardPanel(kNoCardBiosText);
                EnableRadioButtons(false, false);
                CloseDialogs();
                AdapterDisabledInDeviceManager = 0;
                AdapterMissing = 1;
                // Its timer stops here: the tray tells of the missing adapter
                // now, not of the last link.
                TrayIcon_TimerTimer();
            }
            UnplugHandled = 1;
            break;
        case ListedAdapter::Disabled:
            ShowNoCardPanel(kNoCardDeviceManagerText);
            ShowRadioButtons(false);
            AdapterDisabledInDeviceManager = 1;
            AdapterMissing = 0;
            AdapterReady = 0;
            UnplugHandled = 1;
            break;
        case ListedAdapter::Usable:
            // A ready adapter only refreshes the status page. A usable but not-ready one is
            // initialised here, and only a real initialisation restarts everything through
            // AdapterBackUp.
            if (AdapterReady.load() == 1) {
                HideNoCardPanel();
                AdapterDisabledInDeviceManager = 0;
                AdapterMissing = 0;
                ShowRadioButtons(true);
                RefreshStatusPage();
            } else {
                bool initialised = false;
                if (InitSelectedAdapter(&initialised) == kInitFailed) {
                    AdapterReady = 0;
                } else if (initialised) {
                    AdapterBackUp();
                }
            }
            UnplugHandled = 0;
            break;
    }
}

// The adapter was initialised again on a tick: everything restarts.
void TMain_Form::AdapterBackUp() {
    m_adapterInitialised = true;
    HideNoCardPanel();
    // At once, or the panel's no-adapter page comes back until the next tick.
    AdapterDisabledInDeviceManager = 0;
    AdapterMissing = 0;
    EnableRadioButtons(false, true);
    ProfileTimer.SetEnabled(true);
    TrayIcon_Timer.SetEnabled(true);
    m_ui->Show_Tray->setChecked(true);
    update();
    if (TuvKB_LCD_Form != nullptr)
        TuvKB_LCD_Form->AdapterReturned();
    // AdapterReady is set only after the timers and the panel are updated.
    AdapterReady = 1;
    QZ_SetRadioOff(0);
    if (TakeAdapterFromZeroConfig())
        ZerocfgTimer.SetEnabled(true);
    AutoLinkStep();
    AutoLink_Timer.SetEnabled(true);
}

void TMain_Form::CardfindtimerTimer() {
    // The list is read by the device-change notices, not here.
    switch (ListedAdapterState()) {
        case ListedAdapter::None:
            ShowNoCardPanel(kNoCardBiosText);
            EnableRadioButtons(false, false);
            AdapterDisabledInDeviceManager = 0;
            AdapterMissing = 1;
            break;
        case ListedAdapter::Usable:
            // Cardfindtimer stops once the adapter is usable. BringUpAdapter then does work only
            // if BringUpPending is still set.
            Cardfindtimer.SetEnabled(false);
            BringUpAdapter();
            break;
        // A disabled adapter keeps the timer running with nothing changed, until it becomes
        // usable.
        case ListedAdapter::Disabled:
            break;
    }
}

// Double-clicking an adapter (zeroConfigFirst true) also switches zero configuration off on
// systems other than Windows 2000 and turns the radio on. The OK button leaves both as they are.
void TMain_Form::SelectAdapterNode(bool zeroConfigFirst) {
    const QTreeWidgetItem* node = m_ui->TreeView1->currentItem();
    if (node == nullptr) {
        if (isVisible()) {
            qz::msgbox::Show("No Wireless Adapter be selected!!", "Error",
                             qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP, this);
        }
        return;
    }
    SelectedAdapterName = qz::ToLatin1(node->text(0));
    if (zeroConfigFirst && NotWindows2000.load() != 0) {
        QZ_EnableZeroConfig(0);
        // The profile list is usable only while zero configuration does not manage the adapter.
        ZeroConfigActive = QZ_IsXPConfig() != 0 ? 1 : 0;
        m_ui->Profilelist->setEnabled(ZeroConfigActive != 1);
    }
    bool initialised = false;
    InitSelectedAdapter(&initialised);
    // m_adapterInitialised never goes back to false here, so SelectionPending stays false once any
    // adapter has been initialised.
    m_adapterInitialised = m_adapterInitialised || initialised;
    // Ready now: the next tick must not initialise it a second time.
    if (initialised)
        AdapterReady = 1;
    if (zeroConfigFirst) {
        RadioOff = 0;
        QZ_SetRadioOff(0);
    }
    Information_timer.SetEnabled(true);
    TrayIcon_Timer.SetEnabled(true);
    ProfileTimer.SetEnabled(true);
    ShowPage(kPageGeneral);
}

void TMain_Form::TreeView1DblClick() {
    SelectAdapterNode(true);
}

void TMain_Form::SelectCard_okClick() {
    SelectAdapterNode(false);
}

void TMain_Form::SelectCard_exitClick() {
    CloseMainForm();
}

void TMain_Form::Disable_adapter_clickClick() {
    QCheckBox* box = m_ui->Disable_adapter_click;
    if (box->isChecked()) {
        box->setEnabled(false);
        // A GUID of 10 characters or fewer, or none at all, counts as no adapter.
        const char* guid = QZ_GetNicGuid();
        NicGuid = guid != nullptr ? guid : "";
        if (NicGuid.size() <= 10) {
            // No adapter to disable: the box must not claim one is.
            box->setEnabled(true);
            // Unchecking inside this handler runs it again through toggled. AdapterDisabledByUser
            // is still 0 then, so that run does nothing.
            box->setChecked(false);
            return;
        }
        AdapterDisabledByUser = 1;
        QZ_Disassociate();
        Ui::TMain_Form& ui = *m_ui;
        ui.General_status->setText("Adapter is Disabled..");
        for (QLabel* label : {ui.General_speed, ui.General_Auth, ui.General_encryption,
                              ui.General_ssid, ui.General_type, ui.General_gateway, ui.General_ip,
                              ui.General_mac, ui.General_submask}) {
            label->clear();
        }
        // The profile, survey and information pages are hidden while the adapter is disabled, and
        // come back when it is re-enabled.
        for (int page : {kPageProfile, kPageAvailableNetwork, kPageInformation})
            m_ui->PageControl1->setTabVisible(page, false);
        WaitPumpingMessages(100);
        // The adapter is switched off by its GUID after the status texts are cleared, with short
        // message pumps on both sides.
        QZ_NicChangeState(NicGuid.c_str(), 0);
        WaitPumpingMessages(100);
        Information_timer.SetEnabled(true);
        box->setEnabled(true);
    } else if (AdapterDisabledByUser != 0) {
        box->setEnabled(false);
        AdapterDisabledByUser = 0;
        QZ_NicChangeState(NicGuid.c_str(), 1);
        WaitPumpingMessages(100);
        QZ_Rescan();
        WaitPumpingMessages(100);
        for (int page : {kPageProfile, kPageAvailableNetwork, kPageInformation})
            m_ui->PageControl1->setTabVisible(page, true);
        WaitPumpingMessages(100);
        InitSelectedAdapter();
        box->setEnabled(true);
    }
}

void TMain_Form::RelistAdapters() {
    ReadAdapterList();
}

void TMain_Form::SetStatusText(QLabel* label, const std::string& text) {
    // A label is set and logged only when its text changes, so the once-a-second refresh does not
    // repeat log lines.
    const QString value = qz::FromLatin1(text);
    if (label->text() == value)
        return;
    label->setText(value);
    qz::DebugLog("Status: " + qz::ToLatin1(label->objectName()) + " = " + text);
}

void TMain_Form::RefreshStatusPage() {
    StatusPageTexts t;
    // When PollStatus reports nothing new, every label keeps its text.
    if (!PollStatus(t))
        return;
    Ui::TMain_Form& ui = *m_ui;
    SetStatusText(ui.General_mac, t.mac);
    SetStatusText(ui.General_status, t.status);
    SetStatusText(ui.General_Profilename, t.profileName);
    SetStatusText(ui.General_ssid, t.ssid);
    SetStatusText(ui.General_type, t.type);
    // The encryption caption changes only while linked; it keeps its last text otherwise.
    if (t.linked)
        SetStatusText(ui.Ency_index, t.encryptionCaption);
    SetStatusText(ui.General_encryption, t.encryption);
    SetStatusText(ui.General_Auth, t.authentication);
    SetStatusText(ui.General_speed, t.speed);
    ui.Signal_Bar->setValue(t.signal);
    ui.Quality_Bar->setValue(t.quality);
    SetStatusText(ui.Signal_Bar_Num, t.signalText);
    SetStatusText(ui.Quality_Bar_Num, t.qualityText);
    if (TuvKB_LCD_Form != nullptr)
        TuvKB_LCD_Form->ShowLinkStatus(t.linkName, t.strengthTitle, t.statusTitle, t.signalPicture);
    SetStatusText(ui.General_ip, t.ip);
    SetStatusText(ui.General_submask, t.mask);
    SetStatusText(ui.General_gateway, t.gateway);
}

void TMain_Form::AutoLink_TimerTimer() {
    AutoLinkStep();
}

void TMain_Form::AutoLinkKick() {
    // One step runs at once, rather than waiting for AutoLink_Timer's next tick.
    AutoLinkStep();
    AutoLink_Timer.SetEnabled(true);
}

// ---- radio ----------------------------------------------------------------------

void TMain_Form::TurnRadioOff() {
    // Both radio buttons are disabled first, even when a toggle is already running and this call
    // returns.
    EnableRadioButtons(false, false);
    // RadioToggleBusy keeps a second radio request from running while this one pumps messages in
    // WaitPumpingMessages.
    if (RadioToggleBusy != 0)
        return;
    RadioToggleBusy = 1;
    RadioOff = 1;
    Information_timer.SetEnabled(false);
    TrayIcon_Timer.SetEnabled(false);
    m_ui->Scanlist->clear();
    TrayIcon->SetIconIndex(kTrayRadioOff);
    ClearStatusTexts();
    m_ui->General_status->setText("Radio Off");
    if (TuvKB_LCD_Form != nullptr) {
        TuvKB_LCD_Form->ClearScanRows();
        TuvKB_LCD_Form->ShowRadioOffState();
    }
    PostToAcpiService(kAcpiRadioOff);
    AutoLink_Timer.SetEnabled(false);
    m_ui->Disable_adapter_click->setEnabled(false);
    if (AdapterReady.load() == 1)
        QZ_Disassociate();
    WaitPumpingMessages(100);
    // The adapter is parked before the driver's radio-off flag is set.
    ParkAdapter();
    QZ_SetRadioOff(1);
    // SuspendTimer counts the time since the radio went off; once it has run its course, a later
    // radio-on restarts the adapter.
    SuspendTimer.SetEnabled(true);
    // Only the radio-on button is left enabled.
    EnableRadioButtons(true, false);
    RadioToggleBusy = 0;
}

void TMain_Form::SuspendTimerTimer() {
    // With SuspendTicks at 0, ticks 1 to 10 count up and keep NicRestartPending at 0. The eleventh
    // tick marks the UI ready, sets NicRestartPending and stops the timer.
    if (SuspendTicks < 10) {
        ++SuspendTicks;
        NicRestartPending = 0;
        return;
    }
    QZ_SET_UI_READY();
    NicRestartPending = 1;
    SuspendTimer.SetEnabled(false);
}

void TMain_Form::TurnRadioOn() {
    if (RadioToggleBusy != 0)
        return;
    RadioToggleBusy = 1;
    RadioOff = 0;
    SuspendTimer.SetEnabled(false);
    SuspendTicks = 0;
    EnableRadioButtons(false, false);
    m_ui->Rescan_Btn->setEnabled(false);
    if (TuvKB_LCD_Form != nullptr)
        TuvKB_LCD_Form->ShowSearchingState();
    TrayIcon->SetIconIndex(kTrayNotLinked);
    m_ui->General_status->setText("Checking status ...");
    // repaint draws the "Checking status ..." texts at once, before the possibly long restart
    // below.
    repaint();
    if (TuvKB_LCD_Form != nullptr)
        TuvKB_LCD_Form->repaint();
    // After the suspend timer has run its course, the adapter is restarted and fully brought up
    // again; otherwise, only the driver's radio-off flag is cleared.
    if (NicRestartPending != 0) {
        RestartAdapter();
        BringUpPending = 1;
        BringUpAdapter();
    } else {
        QZ_SetRadioOff(0);
    }
    Information_timer.SetEnabled(true);
    TrayIcon_Timer.SetEnabled(true);
    PostToAcpiService(kAcpiRadioOn);
    NicRestartPending = 0;
    m_ui->Disable_adapter_click->setEnabled(true);
    EnableRadioButtons(false, true);
    m_ui->Rescan_Btn->setEnabled(true);
    if (PanelShowing())
        TuvKB_LCD_Form->Rescan_Timer.SetEnabled(true);
    // A survey starts only when the window shows and no survey is running.
    if (isVisible() && ScanRunning == 0)
        StartSurveyList();
    AutoLinkKick();
    RadioToggleBusy = 0;
}

void TMain_Form::RequestRadioOn() {
    TurnRadioOn();
}

void TMain_Form::WLANRFOFFClick() {
    TurnRadioOff();
}

void TMain_Form::WLANRFONClick() {
    TurnRadioOn();
}

void TMain_Form::Radio_off_clickClick() {
    if (m_ui->Radio_off_click->isChecked()) {
        // The checkbox writes the Radio value ("1" off, "0" on) to the registry.
        RadioOff = 1;
        WriteRadioValue("1");
        m_ui->Disable_adapter_click->setEnabled(false);
        if (AdapterReady.load() == 1)
            QZ_Disassociate();
        WaitPumpingMessages(100);
        QZ_SetRadioOff(1);
        WaitPumpingMessages(2000);
        return;
    }
    RadioOff = 0;
    WriteRadioValue("0");
    m_ui->Disable_adapter_click->setEnabled(true);
    QZ_SetRadioOff(0);
    if (AdapterReady.load() == 1) {
        QZ_Rescan();
        WaitPumpingMessages(2000);
        // The SSID the driver reports is read and set back to it, after a rescan, so the adapter
        // associates again.
        char ssid[QZ_SSID_SIZE + 3] = {};
        QZ_GetSSID(ssid);
        QZ_SetSSID(ssid);
        AutoLinkKick();
    }
}

// ---- power, session and display -------------------------------------------------

void TMain_Form::HandlePowerBroadcast(wm::WParam event) {
    switch (event) {
        case wm::PBT_APMQUERYSUSPEND:
        case wm::PBT_APMQUERYSTANDBY:
        case wm::PBT_APMSUSPEND:
        case wm::PBT_APMSTANDBY:
            if (isVisible()) {
                hide();
                TrayIcon->MinimizeApp();
            }
            ProfileTimer.SetEnabled(false);
            TrayIcon_Timer.SetEnabled(false);
            Information_timer.SetEnabled(false);
            ZerocfgTimer.SetEnabled(false);
            // A radio that is off is turned on before the suspend. Otherwise, a ready adapter is
            // disassociated and marked not ready, so that no tick acts on it.
            if (RadioOff != 0) {
                TurnRadioOn();
            } else if (AdapterReady.load() == 1) {
                AdapterReady = 0;
                QZ_Disassociate();
            }
            break;
        // A refused suspend gets no resume, but the query stopped the timers
        // and disassociated: take the adapter back as a resume does.
        case wm::PBT_APMQUERYSUSPENDFAILED:
        case wm::PBT_APMQUERYSTANDBYFAILED:
        case wm::PBT_APMRESUMECRITICAL:
        case wm::PBT_APMRESUMESUSPEND:
        case wm::PBT_APMRESUMESTANDBY:
        case wm::PBT_APMRESUMEAUTOMATIC:
            Resume();
            break;
        default:
            break;
    }
}

void TMain_Form::Resume() {
    if (PanelShowing()) {
        TuvKB_LCD_Form->ShowSearchingState();
        TuvKB_LCD_Form->repaint();
    }
    ReadAdapterList();
    // With an adapter listed, the full bring-up runs. Without one, the tray icon is switched off
    // and the window hidden until Cardfindtimer finds an adapter.
    if (ListedAdapterCount() > 0) {
        ResumeWithAdapter();
        return;
    }
    m_ui->Show_Tray->setChecked(false);
    ShowTrayIcon(false);
    hide();
    Cardfindtimer.SetEnabled(true);
    // The search's bring-up runs when the adapter returns.
    BringUpPending = 1;
}

void TMain_Form::ResumeWithAdapter() {
    // BringUpPending is set so that BringUpAdapter acts at once.
    BringUpPending = 1;
    BringUpAdapter();
    // The radio counts as on after a resume, and every polling timer restarts.
    RadioOff = 0;
    m_ui->Disable_adapter_click->setEnabled(true);
    EnableRadioButtons(false, true);
    m_ui->Rescan_Btn->setEnabled(true);
    if (PanelShowing())
        TuvKB_LCD_Form->Rescan_Timer.SetEnabled(true);
    if (isVisible() && ScanRunning == 0)
        StartSurveyList();
    ProfileTimer.SetEnabled(true);
    TrayIcon_Timer.SetEnabled(true);
    Information_timer.SetEnabled(true);
    ZerocfgTimer.SetEnabled(true);
    AutoLinkKick();
}

void TMain_Form::HandleSessionChange(wm::WParam event, wm::LParam session) {
    // Every session's changes reach every registered window: act on our own.
    if (session != static_cast<wm::LParam>(qz::osinfo::SessionId()))
        return;
    if (event == wm::WTS_CONSOLE_DISCONNECT) {
        // Stopped for good until the console comes back: no tick may
        // initialise the adapter again meanwhile.
        Information_timer.SetEnabled(false);
        ProfileTimer.SetEnabled(false);
        TrayIcon_Timer.SetEnabled(false);
        ZerocfgTimer.SetEnabled(false);
        AdapterReady = 0;
        // QZ_Stop runs last, once the timers are stopped and AdapterReady is 0.
        QZ_Stop();
    } else if (event == wm::WTS_CONSOLE_CONNECT) {
        Resume();
    }
}

bool TMain_Form::PanelShowing() const {
    return TuvKB_LCD_Form != nullptr && TuvKB_LCD_Form->isVisible();
}

void TMain_Form::ReplaceDisplayPanel() {
    if (!PanelShowing())
        return;
    try {
        // The panel is closed, moved to the display rectangle, and shown again after 3 seconds of
        // message pumping. If any step throws, the panel is placed and shown at once.
        TuvKB_LCD_Form->close();
        PlaceDisplayForm();
        WaitPumpingMessages(3000);
        TuvKB_LCD_Form->show();
    } catch (...) {
        PlaceDisplayForm();
        TuvKB_LCD_Form->show();
    }
}

void TMain_Form::ShowDisplayPanel() {
    hide();
    if (TuvKB_LCD_Form != nullptr)
        TuvKB_LCD_Form->show();
}

void TMain_Form::PlaceDisplayForm() {
    // DisplayRect[0] and DisplayRect[1] are the panel's x and y. When ReadDisplayRect fails, the
    // panel stays where it is.
    if (ReadDisplayRect(DisplayRect) && TuvKB_LCD_Form != nullptr)
        TuvKB_LCD_Form->move(DisplayRect[0], DisplayRect[1]);
}

// ---- window and tray ------------------------------------------------------------

void TMain_Form::ShowTrayIcon(bool on) {
    if (on) {
        // The switched-on picture is set only when the icon is newly enabled. Later pictures come
        // from TrayIcon_Timer.
        if (!TrayIcon->Enabled()) {
            TrayIcon->SetEnabled(true);
            TrayIcon->SetIconIndex(kTraySwitchedOn);
        }
    } else if (TrayIcon->Enabled()) {
        TrayIcon->SetEnabled(false);
    }
}

// Unless the user opened it, the window goes to the tray; without a
// notification area there is no tray to open it from, so it shows instead.
void TMain_Form::HideToTray() {
    if (!TrayIcon->Enabled()) {
        ShowCentred();
    } else if (UserOpenedWindow == 0) {
        hide();
        TrayIcon->MinimizeApp();
    }
}

void TMain_Form::ShowCentred() {
    PlaceCentred();
    show();
}

// Placed before it maps: a window placed while the window manager frames it
// lands by the height of its title bar off. A window that exists in the
// window system but has never shown has no frame yet to measure, and a move
// would place its inside where the frame belongs: its frame is placed.
void TMain_Form::PlaceCentred() {
    // The x value centres the 480-wide window; a screen 1024 wide gives 512 - 240 = 272. The
    // frame's top lands 286 px above the screen's middle.
    qz::PlaceFrame(this, QPoint(ScreenWidth / 2 - 240, ScreenHeight / 2 - 286));
}

// As the double click, without its panel close, radio switch or survey: the
// panel is always on top, and a second start only brings the program back.
void TMain_Form::OpenForSecondStart() {
    // Marks the window as opened by the user, so HideToTray leaves it up in later bring-ups.
    UserOpenedWindow = 1;
    ShowInPlace();
    TrayIcon->RestoreApp();
}

// Only the double click centres the window; other roads show it where the
// user left it, and the first show of all where every later one lands.
void TMain_Form::ShowInPlace() {
    if (isVisible())
        return;
    // The first show of all is centred; later shows keep the position the user left.
    if (!qz::WindowSystem::HasShown(this)) {
        ShowCentred();
    } else {
        show();
    }
}

void TMain_Form::showEvent(QShowEvent* event) {
    // Sent before the window maps, when a window manager reads its border.
    qz::WindowSystem::DialogBorder(this);
    QWidget::showEvent(event);
    FormShow();
}

void TMain_Form::FormShow() {
    QTabWidget* pages = m_ui->PageControl1;
    // The information and about pages are hidden on every show.
    pages->setTabVisible(kPageInformation, false);
    pages->setTabVisible(kPageAbout, false);
    // With several adapters and none initialised, choosing one is the way on.
    const bool choose = SelectionPending();
    pages->setTabVisible(kPageSelectCard, choose);
    if (choose)
        pages->setCurrentIndex(kPageSelectCard);
}

bool TMain_Form::SelectionPending() const {
    // For example, with two listed adapters and none yet initialised, this is true and the
    // select-card page opens. Once any adapter has been initialised, it stays false.
    return m_ui->TreeView1->topLevelItemCount() >= 2 && !m_adapterInitialised;
}

void TMain_Form::FillAdapterTree() {
    m_ui->TreeView1->clear();
    for (int i = 0; i < ListedAdapterCount(); ++i) {
        auto* item = new QTreeWidgetItem(m_ui->TreeView1);
        item->setText(0, qz::FromLatin1(ListedAdapterName(i)));
    }
}

void TMain_Form::TrayIcon_TimerTimer() {
    // Hint and picture are set only when they differ from the icon's current ones, and each change
    // is logged.
    const TrayIconState state = ReadTrayIconState();
    if (state.hint != TrayIcon->Hint()) {
        qz::DebugLog("Tray: hint " + state.hint);
        TrayIcon->SetHint(state.hint);
    }
    if (state.image != TrayIcon->IconIndex()) {
        qz::DebugLog("Tray: picture " + std::to_string(state.image));
        TrayIcon->SetIconIndex(state.image);
    }
}

void TMain_Form::Main_Form_Size_TimerTimer() {
    // Puts back the fixed 480 x 585 size whenever anything has changed it.
    if (width() != 480 || height() != 585)
        resize(480, 585);
}

void TMain_Form::TrayIconLButtonDblClick() {
    UserOpenedWindow = 1;
    // A hidden window is placed before it shows; PlaceFrame below places the frame again once it
    // is shown.
    if (!isVisible())
        PlaceCentred();
    show();
    TrayIcon->RestoreApp();
    if (TuvKB_LCD_Form != nullptr)
        TuvKB_LCD_Form->close();
    qz::PlaceFrame(this, QPoint(ScreenWidth / 2 - 240, ScreenHeight / 2 - 286));
    repaint();
    // A radio that is off is turned on. Otherwise, a survey starts only when the survey page is
    // current, the adapter is ready and no survey is running.
    if (RadioOff != 0) {
        TurnRadioOn();
    } else if (m_ui->PageControl1->currentIndex() == kPageAvailableNetwork &&
               AdapterReady.load() == 1 && ScanRunning == 0) {
        StartSurveyList();
    }
}

void TMain_Form::Main_Close_BtnClick() {
    hide();
    TrayIcon->MinimizeApp();
}

void TMain_Form::Hide_UtilityClick() {
    // The tray icon is enabled before minimising, so that the icon is there to bring the window
    // back.
    if (!TrayIcon->Enabled())
        TrayIcon->SetEnabled(true);
    TrayIcon->MinimizeApp();
}

void TMain_Form::Exit_btnClick() {
    Hide_UtilityClick();
}

void TMain_Form::hide_show_5Click() {
    Hide_UtilityClick();
}

void TMain_Form::Open_utilityClick() {
    // Opened by the user as with the double click: a later bring-up (radio
    // on after a restart, a resume) leaves it open.
    UserOpenedWindow = 1;
    if (!TrayIcon->Enabled())
        TrayIcon->SetEnabled(true);
    // The restore brings back what the application's minimise hid; the
    // window hidden to the tray by itself shows too, without the double
    // click's radio switch, panel close or survey, and first, so that the
    // dialogs it owns come back over it.
    ShowInPlace();
    TrayIcon->RestoreApp();
    m_ui->Show_Tray->setChecked(true);
}

void TMain_Form::Exit1Click() {
    ShowTrayIcon(false);
    CloseMainForm();
}

void TMain_Form::CloseMainForm() {
    // m_exiting lets closeEvent accept this close instead of hiding to the tray.
    m_exiting = true;
    close();
    qz::Application::Instance().Terminate();
    QCoreApplication::quit();
}

void TMain_Form::closeEvent(QCloseEvent* event) {
    if (!m_exiting) {
        // The window manager's close button hides to the tray as "Close" does.
        event->ignore();
        Main_Close_BtnClick();
        return;
    }
    FormClose();
    event->accept();
}

void TMain_Form::FormClose() {
    ShowTrayIcon(false);
    TrayIcon_Timer.SetEnabled(false);
}

void TMain_Form::Show_TrayClick() {
    const bool on = m_ui->Show_Tray->isChecked();
    // The tray picture timer runs only while the icon shows.
    ShowTrayIcon(on);
    TrayIcon_Timer.SetEnabled(on);
}

void TMain_Form::Easy_SetupClick() {
    // The wizard is a window of its own, not a dialog over the main window.
    if (Setup_Form != nullptr)
        qz::ShowForm(Setup_Form, this, qz::Placement::OnScreen);
}

void TMain_Form::ShowWizardSetting() {
    Ui::TMain_Form& ui = *m_ui;
    // "Setting...." is also one of the statuses on which ProfileTimer rescans after a link change.
    ui.General_status->setText("Setting....");
    for (QLabel* label :
         {ui.General_speed, ui.General_Auth, ui.General_encryption, ui.General_ssid,
          ui.General_type, ui.General_gateway, ui.General_ip, ui.General_mac, ui.General_submask}) {
        label->clear();
    }
    for (int page : {kPageProfile, kPageAvailableNetwork, kPageInformation})
        ui.PageControl1->setTabVisible(page, false);
    ui.Disable_adapter_click->setEnabled(false);
}

void TMain_Form::EndWizardSetting() {
    Ui::TMain_Form& ui = *m_ui;
    ui.Show_Tray->setEnabled(true);
    ui.Disable_adapter_click->setEnabled(true);
    // The pages come back with the adapter; the information page stays
    // hidden as whenever the window shows.
    for (int page : {kPageProfile, kPageAvailableNetwork})
        ui.PageControl1->setTabVisible(page, true);
}

// ---- IP release and renew -------------------------------------------------------

void TMain_Form::Release_ip_btnClick() {
    if (IsAdministrator == 1) {
        // Only administrators release the address. Others get a message, and only while the window
        // shows.
        StartIPreleasenew(IpReleaseMode::ReleaseOnly, SelectedAdapterName);
    } else if (isVisible()) {
        qz::msgbox::Show(
            "Because your account type is Limited . So you can't use this function !\nIf you "
            "want to use it , please log in by Administrator type!",
            "Warring", qz::msgbox::MB_OK | qz::msgbox::MB_ICONINFORMATION, this);
    }
}

void TMain_Form::Renew_ip_btnClick() {
    StartIPreleasenew(IpReleaseMode::ReleaseAndRenew, SelectedAdapterName);
}

// ---- helpers --------------------------------------------------------------------

void TMain_Form::ShowNoCardPanel(const char* text) {
    m_ui->NoCardMsg->setText(QString::fromLatin1(text));
    m_ui->NoCardPanel->show();
    m_ui->NoCardPanel->raise();
    // The close button is raised above the no-card panel, so the window can still be hidden while
    // the panel covers it.
    m_ui->Main_Close_Btn->raise();
}

void TMain_Form::HideNoCardPanel() {
    m_ui->NoCardPanel->hide();
}

void TMain_Form::ShowRadioButtons(bool visible) {
    m_ui->WLANRFON->setVisible(visible);
    m_ui->WLANRFOFF->setVisible(visible);
}

void TMain_Form::EnableRadioButtons(bool onEnabled, bool offEnabled) {
    m_ui->WLANRFON->setEnabled(onEnabled);
    m_ui->WLANRFOFF->setEnabled(offEnabled);
}

void TMain_Form::ShowPage(int page) {
    m_ui->PageControl1->setCurrentIndex(page);
}

void TMain_Form::CloseDialogs() {
    for (QWidget* dialog :
         {static_cast<QWidget*>(Setup_Form), static_cast<QWidget*>(Properties_Page),
          static_cast<QWidget*>(Properties_Page_2)}) {
        // Any dialog that does not exist is skipped.
        if (dialog != nullptr)
            dialog->close();
    }
}

void TMain_Form::ClearStatusTexts() {
    Ui::TMain_Form& ui = *m_ui;
    for (QLabel* label :
         {ui.General_Profilename, ui.General_ssid, ui.General_type, ui.General_Auth,
          ui.General_encryption, ui.General_speed, ui.Signal_Bar_Num, ui.Quality_Bar_Num,
          ui.General_ip, ui.General_submask, ui.General_gateway}) {
        label->clear();
    }
    // Both bars go to 0 with the texts; the status label itself is left for the caller to set.
    ui.Signal_Bar->setValue(0);
    ui.Quality_Bar->setValue(0);
}

void TMain_Form::StartSurveyList() {
    ShowScanningRow();
    StartSiteservey_Thread();
}

void TMain_Form::ShowScanningRow() {
    m_ui->Scanlist->clear();
    auto* item = new QTreeWidgetItem(m_ui->Scanlist);
    item->setText(0, QString::fromLatin1(kScanningText));
}

// ---- profile list and zero configuration timers -----------------------------------

void TMain_Form::ProfileTimerTimer() {
    // A refill that cannot run now (a row is selected) stays due.
    if (ProfileListDirty != 0 && RefreshProfileList())
        ProfileListDirty = 0;
    const LinkInfo link = ReadLinkInfo();
    const std::string status = qz::ToLatin1(m_ui->General_status->text());
    if (status == "Radio Off") {
        // Refilled every second while the radio is off.
        ProfileListDirty = 1;
        SsidRescanArmed = 0;
        LastLinkSsid.clear();
        return;
    }
    // A change of the linked network surveys the air again, so the connected
    // picture moves with it.
    if (link.ssid != LastLinkSsid && (status == "Connected" || status == "Ad Hoc Mode") &&
        SsidRescanArmed == 0) {
        LastLinkSsid = link.ssid;
        Rescan_BtnClick();
        ProfileListDirty = 1;
        SsidRescanArmed = 1;
    } else if (SsidRescanArmed == 1 &&
               (status == "Disconnected" || status == "Setting...." ||
                status == "Adapter is Disabled.." || status == "Ad Hoc(No Link)" ||
                status == "Checking status ...")) {
        Rescan_BtnClick();
        ProfileListDirty = 1;
        SsidRescanArmed = 0;
        LastLinkSsid.clear();
    }
}

bool TMain_Form::RefreshProfileList() {
    QTreeWidget* list = m_ui->Profilelist;
    // The list keeps its rows while the user works with it.
    if (SelectedItem(list) != nullptr)
        return false;
    const std::vector<ProfileRow> rows = ProfileListRows();
    list->clear();
    for (const ProfileRow& row : rows) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, qz::FromLatin1(row.name));
        item->setText(1, qz::FromLatin1(row.ssid));
        item->setIcon(0, ListIcon(List_Images.get(), row.image));
    }
    return true;
}

void TMain_Form::RefillStaleProfileList() {
    // The selection is cleared first, so the refill is not skipped.
    m_ui->Profilelist->selectionModel()->clear();
    RefreshProfileList();
}

void TMain_Form::DeleteSelectedProfileRow() {
    DeleteProfileRow(m_ui->Profilelist, SelectedItem(m_ui->Profilelist));
}

void TMain_Form::SetZeroConfigControls(bool enabled) {
    Ui::TMain_Form& ui = *m_ui;
    for (QWidget* control :
         {static_cast<QWidget*>(ui.Profilelist), static_cast<QWidget*>(ui.Profile_Connect),
          static_cast<QWidget*>(ui.Remove_Profile_btn),
          static_cast<QWidget*>(ui.Edit_Profile_btn)}) {
        control->setEnabled(enabled);
    }
}

void TMain_Form::ZerocfgTimerTimer() {
    // ZeroConfigReleased holds the last state acted on, so only a change of management runs either
    // branch. setChecked on zeroconfig_click emits toggled, which passes the same state on through
    // zeroconfig_clickClick.
    const bool managed = ZeroConfigManaged();
    if (!managed && ZeroConfigReleased == 0) {
        m_ui->UseZeroConfig1->setChecked(false);
        m_ui->zeroconfig_click->setChecked(false);
        ZeroConfigReleased = 1;
        ZeroConfigActive = 0;
        SetZeroConfigControls(true);
        // When Windows lets go of the adapter, it is initialised again, and the default profile is
        // linked after 3 seconds of message pumping.
        InitSelectedAdapter();
        WaitPumpingMessages(3000);
        LinkDefaultProfile();
    } else if (managed && ZeroConfigReleased == 1) {
        m_ui->UseZeroConfig1->setChecked(true);
        m_ui->zeroconfig_click->setChecked(true);
        ZeroConfigReleased = 0;
        // The double click on a network is ignored while Windows manages it.
        ZeroConfigActive = 1;
        SetZeroConfigControls(false);
    }
}

void TMain_Form::zeroconfig_clickClick() {
    const bool on = m_ui->zeroconfig_click->isChecked();
    // setChecked on the action does not emit triggered, so UseZeroConfig1Click does not run a
    // second time.
    m_ui->UseZeroConfig1->setChecked(on);
    QZ_EnableZeroConfig(on ? 1 : 0);
}

void TMain_Form::UseZeroConfig1Click(bool checked) {
    QZ_EnableZeroConfig(checked ? 1 : 0);
}

// ---- pages and lists --------------------------------------------------------------

void TMain_Form::PageShown(int page) {
    // A page shows only while the window does.
    if (!isVisible())
        return;
    switch (page) {
        case kPageProfile:
            Profile_TableShow();
            break;
        case kPageAvailableNetwork:
            Advanced_TableShow();
            break;
        case kPageAbout:
            About_TableShow();
            break;
        default:
            break;
    }
}

void TMain_Form::Advanced_TableShow() {
    repaint();
    // Opening the survey page starts a survey only when none is running and the radio is on.
    if (ScanRunning == 0 && RadioOff == 0)
        StartSurveyList();
}

void TMain_Form::Rescan_BtnClick() {
    // A click while a survey runs does nothing, not even clearing the list.
    if (ScanRunning != 0)
        return;
    m_ui->Scanlist->clear();
    auto* item = new QTreeWidgetItem(m_ui->Scanlist);
    item->setText(0, QString::fromLatin1(kScanningText));
    // A radio that is off is turned on before the survey starts.
    if (RadioOff != 0)
        TurnRadioOn();
    StartSiteservey_Thread();
}

void TMain_Form::FillScanRows(const std::vector<ScanRow>& rows) {
    FillScanTree(m_ui->Scanlist, rows, false, List_Images.get());
}

void TMain_Form::Profile_TableShow() {
    // While the radio is off, ProfileTimer marks the list dirty every second anyway.
    if (RadioOff == 0)
        ProfileListDirty = 1;
}

void TMain_Form::ScanlistDblClick() {
    // Double clicks are ignored while zero configuration manages the adapter.
    if (ZeroConfigActive != 0)
        return;
    NewProfileFromView = 1;
    EditSelectedNetwork();
    ProfileListDirty = 1;
}

void TMain_Form::EditSelectedNetwork() {
    QTreeWidgetItem* item = SelectedItem(m_ui->Scanlist);
    if (item == nullptr) {
        ShowNoItemSelected(this);
        return;
    }
    SelectedListIndex = m_ui->Scanlist->indexOfTopLevelItem(item);
    ProfileView.ssid = qz::ToLatin1(item->text(0));
    // A row may have fewer sub-items (no mode, the "Scanning" row): those
    // read as the empty text.
    std::string* const fields[] = {&ProfileView.signal,         &ProfileView.encryption,
                                   &ProfileView.authentication, &ProfileView.networkType,
                                   &ProfileView.channel,        &ProfileView.bssid,
                                   &ProfileView.rates,          &ProfileView.mode};
    // Sub-items 0 to 7 (columns 1 to 8) fill signal through mode in that order.
    for (int i = 0; i < 8; ++i)
        *fields[i] = SubItem(item, i);
    // Key buffers are zeroed, so the dialog never shows keys left from an earlier profile.
    std::memset(ProfileView.keyBuffers, 0, sizeof ProfileView.keyBuffers);
    if (ProfileHooks().showPropertiesPage)
        ProfileHooks().showPropertiesPage();
}

void TMain_Form::Profile_ConnectClick() {
    QTreeWidgetItem* item = SelectedItem(m_ui->Scanlist);
    if (item == nullptr) {
        ShowNoItemSelected(this);
        return;
    }
    SelectedListIndex = m_ui->Scanlist->indexOfTopLevelItem(item);
    CurrentProfileRecord = ProfileRecord{};
    qz::SetFieldText(CurrentProfileRecord.ssid, qz::ToLatin1(item->text(0)));
    // The record's name is empty: unless a profile has that name, the
    // properties dialog opens for the selected network.
    ConnectProfile(qz::FieldText(CurrentProfileRecord.name));
    ProfileListDirty = 1;
}

void TMain_Form::Add_Profile_btnClick() {
    ProfileView.Clear();
    // A new profile starts on channel 1 with key index 1, open authentication and no encryption.
    ProfileView.channel = "1";
    ProfileView.keyIndex = 1;
    ProfileView.authentication = "Open System";
    ProfileView.encryption = "None";
    NewProfileFromView = 1;
    std::memset(ProfileView.keyBuffers, 0, sizeof ProfileView.keyBuffers);
    if (ProfileHooks().showPropertiesPage)
        ProfileHooks().showPropertiesPage();
}

void TMain_Form::Remove_Profile_btnClick() {
    QTreeWidget* list = m_ui->Profilelist;
    const ShownProfileList shown = ShownProfiles(list);
    const RowAction result = RemoveSelectedProfile(shown);
    // Done deletes the acted row only when the list is unchanged, and Stale refills the list. Any
    // other result leaves the rows as they are, but the dirty flag still brings a refill.
    if (result == RowAction::Done)
        DeleteActedRow(list, shown);
    else if (result == RowAction::Stale)
        RefillStaleProfileList();
    ProfileListDirty = 1;
}

void TMain_Form::Edit_Profile_btnClick() {
    QTreeWidget* list = m_ui->Profilelist;
    if (SelectedItem(list) == nullptr) {
        ShowNoItemSelected(this);
        return;
    }
    // The edit runs only with a selected row. A stale list is refilled at once, instead of waiting
    // for ProfileTimer.
    if (EditSelectedProfile(ShownProfiles(list)) == RowAction::Stale)
        RefillStaleProfileList();
    ProfileListDirty = 1;
}

void TMain_Form::ProfilelistDblClick() {
    LinkSelectedProfile();
}

void TMain_Form::SetDefault_Profile_btnClick() {
    LinkSelectedProfile();
}

void TMain_Form::LinkSelectedProfile() {
    QTreeWidget* list = m_ui->Profilelist;
    const ShownProfileList shown = ShownProfiles(list);
    if (shown.selected < 0)
        return;
    // Any result other than Stale goes through DeleteActedRow, which changes nothing if the list
    // was refilled meanwhile.
    if (ConnectSelectedProfile(shown) == RowAction::Stale)
        RefillStaleProfileList();
    else
        DeleteActedRow(list, shown);
    ProfileListDirty = 1;
}

void TMain_Form::Pro_Config_btnClick() {
    QTreeWidget* list = m_ui->Profilelist;
    const ShownProfileList shown = ShownProfiles(list);
    if (shown.selected < 0)
        return;
    if (DuplicateSelectedProfile(shown) == RowAction::Stale)
        RefillStaleProfileList();
    else
        DeleteActedRow(list, shown);
    ProfileListDirty = 1;
}

void TMain_Form::ScanlistColumnClick(int column) {
    SortInProgress = 1;
    m_scanlistTag = column;
    // The direction alternates over all columns together.
    const bool descending = SortDescendingNext != 0;
    SortDescendingNext = descending ? 0 : 1;
    SortScanlist(descending);
    SortInProgress = 0;
}

void TMain_Form::SortScanlist(bool descending) {
    QTreeWidget* list = m_ui->Scanlist;
    QTreeWidgetItem* current = list->currentItem();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    std::vector<std::pair<std::vector<std::string>, QTreeWidgetItem*>> rows;
    // Every row is taken out and put back in sorted order. Taking rows out drops their selection,
    // so the selection and current item are saved first and restored after.
    while (list->topLevelItemCount() > 0) {
        QTreeWidgetItem* item = list->takeTopLevelItem(0);
        rows.emplace_back(RowTexts(item), item);
    }
    const int tag = m_scanlistTag;
    std::stable_sort(rows.begin(), rows.end(), [tag, descending](const auto& a, const auto& b) {
        // With SortInProgress at 0, every comparison is false and stable_sort keeps the order as
        // it was.
        return SortInProgress != 0 && CompareScanRows(tag, a.first, b.first, descending) < 0;
    });
    for (auto& row : rows)
        list->addTopLevelItem(row.second);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
    if (current != nullptr)
        list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

void TMain_Form::About_TableShow() {
    FillAboutPage();
}

void TMain_Form::FillAboutPage() {
    // The OS, driver, UI and EEPROM versions are read afresh each time the about page opens.
    const AboutTexts texts = ReadAboutTexts();
    m_ui->OS_ver->setText(qz::FromLatin1(texts.os));
    m_ui->Driver_ver->setText(qz::FromLatin1(texts.driver));
    m_ui->UI_ver->setText(qz::FromLatin1(texts.ui));
    m_ui->EEPROM_ver->setText(qz::FromLatin1(texts.eeprom));
}

void TMain_Form::Reset_tx_rxClick() {
    ReadStatistics();
}
