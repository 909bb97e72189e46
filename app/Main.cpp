#include "app/Main.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <exception>

#include "app/Getwinver.h"
#include "app/Networkproperty.h"
#include "app/Networkproperty_2.h"
#include "app/Setservice.h"
#include "app/Setup.h"
#include "app/TuvKB_LCD.h"
#include "platform/debuglog/debuglog.h"
#include "platform/msgbox/msgbox.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "ui_Main.h"

std::string ProgramFolder;
std::string SkinFolder;
int ScreenWidth = 0;
int ScreenHeight = 0;
std::uint8_t BringUpPending = 0;
std::uint8_t IsAdministrator = 0;
std::string UserName;
std::string ProfileKeyPath;
std::string StateKeyPath;
std::string UiKeyPath;
std::uint8_t FirstRunAfterInstall = 0;
std::string OsNameText;
int OsCode = 0;
std::string OsServicePackText;
std::atomic<std::uint8_t> NotWindows2000{0};
std::atomic<std::uint8_t> AdapterReady{1};

std::string ApplicationTitle = "QzWlan";
std::unique_ptr<qz::wm::MessageWindow> ApplicationWindow;
bool ShowMainForm = true;
bool ApplicationTerminated = false;

TMain_Form* Main_Form = nullptr;

void ApplicationTerminate() {
    ApplicationTerminated = true;
}

namespace {

using namespace qz::reg;

constexpr char kWakeKey[] = "SOFTWARE\\QnzWake";

// Held until the process ends; the kernel lets go of it even after a crash.
std::unique_ptr<qz::wm::InstanceLock> g_instanceLock;

std::string ToLatin1(const QString& s) {
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// A REG_SZ value as text: its stored bytes up to the first NUL. Missing or
// unreadable values read as empty text.
std::string ReadText(const HKey& key, std::string_view name) {
    if (!key.valid)
        return {};
    std::uint32_t size = 0;
    if (RegQueryValueEx(key, name, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::string data(size, '\0');
    if (size > 0 && RegQueryValueEx(key, name, nullptr, data.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    data.resize(std::min<std::size_t>(size, data.size()));
    return data.substr(0, data.find('\0'));
}

// REG_SZ with its terminating NUL, so what is read back compares equal.
long WriteText(const HKey& key, std::string_view name, const std::string& text) {
    if (!key.valid)
        return ERROR_INVALID_HANDLE;
    return RegSetValueEx(key, name, REG_SZ, text.c_str(),
                         static_cast<std::uint32_t>(text.size() + 1));
}

void OpenOrCreate(Hive hive, const std::string& path) {
    HKey key;
    if (RegOpenKeyEx(hive, path, key) != ERROR_SUCCESS)
        RegCreateKey(hive, path, key);
}

// The installation counter; text that is not a count counts as 0.
long long ParseCount(const std::string& text) {
    long long n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n >= 0x7FFFFFFF)
        return 0;
    return n;
}

}  // namespace

void SetUpRegistryKeys() {
    // 1. Administrator probe: only a user who may write the machine key gets
    //    "Test" stored. Our own write's result counts, so a value left behind
    //    by an earlier run proves nothing.
    bool probeWritten = false;
    {
        HKey key;
        if (RegOpenKeyEx(Hive::LocalMachine, "Software\\QnzWake", key) == ERROR_SUCCESS) {
            probeWritten = WriteText(key, "TestUserlimit", "Test") == ERROR_SUCCESS;
            RegFlushKey(key);
        }
    }
    // 2. The whole login name: a cut one would let users share keys.
    UserName = qz::osinfo::UserName();
    // 3.
    IsAdministrator = 0;
    {
        HKey key;
        if (RegOpenKeyEx(Hive::LocalMachine, kWakeKey, key) == ERROR_SUCCESS &&
            ReadText(key, "TestUserlimit") == "Test" && probeWritten) {
            IsAdministrator = 1;
            RegDeleteValue(key, "TestUserlimit");
        }
    }
    // 4.
    ProfileKeyPath = "SOFTWARE\\HZX7300Pro\\" + UserName;
    StateKeyPath = "SOFTWARE\\HZX7300Sta\\" + UserName;
    UiKeyPath = "SOFTWARE\\HZX7300UISta";
    OpenOrCreate(Hive::CurrentUser, ProfileKeyPath);
    OpenOrCreate(Hive::CurrentUser, StateKeyPath);
    OpenOrCreate(Hive::LocalMachine, UiKeyPath);
    // 5. The first start after an installation counts the installation.
    FirstRunAfterInstall = 0;
    if (IsAdministrator == 1) {
        HKey wake;
        RegOpenKeyEx(Hive::LocalMachine, kWakeKey, wake);
        if (ReadText(wake, "FirstTime") == "1") {
            FirstRunAfterInstall = 1;
            WriteText(wake, "FirstTime", "0");
            RegFlushKey(wake);
            HKey ui;
            RegOpenKeyEx(Hive::LocalMachine, UiKeyPath, ui);
            const std::string count = ReadText(ui, "InstallCount");
            WriteText(ui, "InstallCount",
                      count.empty() ? std::string("1") : std::to_string(ParseCount(count) + 1));
            RegFlushKey(ui);
        }
    }
    // 6. Each user loses the stored profiles once per installation.
    HKey state;
    HKey ui;
    RegOpenKeyEx(Hive::CurrentUser, StateKeyPath, state);
    RegOpenKeyEx(Hive::LocalMachine, UiKeyPath, ui);
    const std::string backCount = ReadText(state, "BackCount");
    const std::string installCount = ReadText(ui, "InstallCount");
    if (backCount != installCount) {
        // One transaction: the wipe and the note that it was done land together.
        Transaction tx;
        HKey profiles;
        if (RegOpenKeyEx(Hive::CurrentUser, ProfileKeyPath, profiles) == ERROR_SUCCESS) {
            for (int i = 0; i <= 999; ++i) {
                RegDeleteValue(profiles, "Profile" + std::to_string(i));
            }
        }
        WriteText(state, "BackCount", installCount);
        tx.Commit();
    }
}

// ---- TMain_Form -------------------------------------------------------------

TMain_Form::TMain_Form(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TMain_Form>()) {
    m_ui->setupUi(this);
    setFixedSize(480, 585);
    Tray_PopupMenu = new QMenu(this);
    Tray_PopupMenu->setObjectName("Tray_PopupMenu");
    Tray_PopupMenu->addAction(m_ui->UseZeroConfig1);
    Tray_PopupMenu->addAction(m_ui->Open_utility);
    Tray_PopupMenu->addAction(m_ui->Hide_Utility);
    Tray_PopupMenu->addAction(m_ui->Easy_Setup);
    Tray_PopupMenu->addAction(m_ui->Exit1);

    m_window = std::make_unique<qz::wm::MessageWindow>(
        "TMain_Form", ToLatin1(windowTitle()),
        [this](qz::wm::Msg msg, qz::wm::WParam w, qz::wm::LParam l) { return WndProc(msg, w, l); });
    m_window->SetWidget(this);
    // Session changes reach the main window (WTSRegisterSessionNotification).
    m_window->SetSessionNotification(true);
    FormCreate();
}

TMain_Form::~TMain_Form() {
    // A thread still re-sending settings must not outlive the program.
    StopSet_ServiceThreads();
}

qz::wm::Hwnd TMain_Form::Handle() const {
    return m_window->Handle();
}

qz::wm::LResult TMain_Form::WndProc(qz::wm::Msg msg, qz::wm::WParam wParam, qz::wm::LParam lParam) {
    char line[96];
    std::snprintf(line, sizeof line, "TMain_Form: message %u wParam %llu lParam %lld", msg,
                  static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
    qz::DebugLog(line);
    return 0;
}

void TMain_Form::FormCreate() {
    // 1. No taskbar button of its own.
    setWindowFlag(Qt::Tool, true);
    // 2.
    const QString dir = QCoreApplication::applicationDirPath();
    const QByteArray dirBytes = QFile::encodeName(dir);
    ProgramFolder = std::string(dirBytes.constData(), static_cast<std::size_t>(dirBytes.size()));
    if (ProgramFolder.empty() || ProgramFolder.back() != '/')
        ProgramFolder += '/';
    SkinFolder = ProgramFolder + "skin/";
    const qz::osinfo::ScreenSize screen = qz::osinfo::Screen();
    ScreenWidth = screen.width;
    ScreenHeight = screen.height;
    BringUpPending = 1;
    // 3. "/q" in any case ends the program at once.
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i].toLower() == QLatin1String("/q")) {
            ShowMainForm = false;
            ApplicationTerminate();
            return;
        }
    }
    // 4. One instance per user: a second start brings the first forward.
    ApplicationTitle = ToLatin1(windowTitle());
    if (ApplicationWindow)
        ApplicationWindow->SetTitle(ApplicationTitle);
    // A process that holds the lock already (a form made again) is the first.
    if (!g_instanceLock) {
        g_instanceLock = qz::wm::InstanceLock::TryTake(ApplicationTitle);
        if (!g_instanceLock) {
            // Our own window must not be the one found.
            if (ApplicationWindow)
                ApplicationWindow->SetTitle("");
            const qz::wm::Hwnd first = qz::wm::FindWindow("TApplication", ApplicationTitle);
            if (first) {
                if (qz::wm::IsIconic(first)) {
                    qz::wm::ShowWindow(first, qz::wm::SW_RESTORE);
                } else {
                    qz::wm::BringWindowToTop(first);
                }
                qz::wm::SetForegroundWindow(first);
            }
            ShowMainForm = false;
            ApplicationTerminate();
            return;
        }
    }
    // 5.
    SetUpRegistryKeys();
    // 6.
    GetWindowsVersionName(OsNameText, OsCode, OsServicePackText);
    NotWindows2000 = OsNameText != "Windows 2000" ? 1 : 0;
    // 7. Created off screen; the bring-up decides where it goes.
    resize(480, height());
    move(-3000, -3000);
    // 8.
    m_ui->UseZeroConfig1->setEnabled(IsAdministrator == 1);
}

// ---- entry ------------------------------------------------------------------

void ShowException(const std::string& message) {
    std::string text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    qz::msgbox::Show(text, ApplicationTitle, qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP);
}

int RunGuarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown exception");
    }
    return 0;
}

int ProgramEntry() {
    return RunGuarded([] {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            qz::osinfo::SetScreen({screen->geometry().width(), screen->geometry().height()});
        }
        ApplicationWindow =
            std::make_unique<qz::wm::MessageWindow>("TApplication", ApplicationTitle);
        Main_Form = new TMain_Form;
        ApplicationWindow->SetWidget(Main_Form);
        Properties_Page = new TProperties_Page;
        Setup_Form = new TSetup_Form;
        TuvKB_LCD_Form = new TTuvKB_LCD_Form;
        Properties_Page_2 = new TProperties_Page_2;
        struct Cleanup {
            ~Cleanup() {
                delete Properties_Page_2;
                delete TuvKB_LCD_Form;
                delete Setup_Form;
                delete Properties_Page;
                delete Main_Form;
                Properties_Page_2 = nullptr;
                TuvKB_LCD_Form = nullptr;
                Setup_Form = nullptr;
                Properties_Page = nullptr;
                Main_Form = nullptr;
                ApplicationWindow.reset();
            }
        } cleanup;
        if (ApplicationTerminated)
            return;
        if (ShowMainForm) {
            // Nothing places the window on screen yet: show it centred, where
            // a restore from the tray puts it.
            Main_Form->move(ScreenWidth / 2 - 240, ScreenHeight / 2 - 286);
            Main_Form->show();
        }
        QApplication::exec();
    });
}
