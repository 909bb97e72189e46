/*
 * Runs the whole program inside RunGuarded, so an exception ends it with a box and exit code 1.
 * ProgramEntry records the screen, installs hooks that let the profile store and survey code reach
 * the forms through the global pointers, creates and registers the forms, and enters the event
 * loop. CreateMainForm sets up paths, honours "/q" and keeps to one instance by holding a lock for
 * the life of the process. A local cleanup object deletes the forms and nulls their pointers on
 * every way out of the body.
 */
#include "app/forms/Startup.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <exception>
#include <memory>

#include "app/core/AppState.h"
#include "app/core/Getwinver.h"
#include "app/core/Profile.h"
#include "app/core/Siteservey.h"
#include "app/core/UserKeys.h"
#include "app/forms/Easyconfig.h"
#include "app/forms/Main.h"
#include "app/forms/Networkproperty.h"
#include "app/forms/Networkproperty_2.h"
#include "app/forms/TuvKB_LCD.h"
#include "imaging/ImageFormats.h"
#include "platform/framework/application.h"
#include "platform/msgbox/msgbox.h"
#include "platform/osinfo/osinfo.h"
#include "platform/osinfo/screens_qt.h"
#include "platform/qtgraphics/text_engine_qt.h"
#include "platform/text/qtext.h"
#include "platform/winmsg/winmsg.h"
#include "trayicon/NcStartup.h"

namespace {

// Held until the process ends; the kernel lets go of it even after a crash.
std::unique_ptr<qz::wm::InstanceLock>& InstanceLock() {
    // Made on first use and destroyed at process exit; only ReleaseSingleInstanceForTest resets it
    // earlier.
    static std::unique_ptr<qz::wm::InstanceLock> lock;
    return lock;
}

}  // namespace

void SetUpProgramState() {
    // Uses the file-name encoding, e.g. "/opt/qz" gives ProgramFolder "/opt/qz/" and SkinFolder
    // "/opt/qz/skin/".
    const QByteArray dir = QFile::encodeName(QCoreApplication::applicationDirPath());
    ProgramFolder = std::string(dir.constData(), static_cast<std::size_t>(dir.size()));
    // An empty path becomes "/".
    if (ProgramFolder.empty() || ProgramFolder.back() != '/')
        ProgramFolder += '/';
    SkinFolder = ProgramFolder + "skin/";
    // The size ProgramEntry set from the primary screen, when there was one.
    const qz::osinfo::ScreenSize screen = qz::osinfo::Screen();
    ScreenWidth = screen.width;
    ScreenHeight = screen.height;
    BringUpPending = 1;
}

bool CommandLineAsksToQuit(const QStringList& arguments) {
    // Index 0 is the program itself; "/q" in any case ("/Q" too) anywhere after it asks to quit,
    // while "-q" does not.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].toLower() == QLatin1String("/q"))
            return true;
    }
    return false;
}

// True when this process holds the lock; false when another one holds it, after bringing that
// one's window forward.
bool TakeSingleInstance(const std::string& titleRef) {
    // A copy: the application's own title, which may be passed here, changes below.
    const std::string title = titleRef;
    // A process that holds the lock already (a form made again) is the first.
    if (InstanceLock())
        return true;
    InstanceLock() = qz::wm::InstanceLock::TryTake(title);
    if (InstanceLock())
        return true;
    // Our own application window must not be the one found.
    qz::Application& app = qz::Application::Instance();
    app.SetTitle("");
    const qz::wm::Hwnd first = qz::wm::FindWindow("TApplication", title);
    // The title goes back right after the search.
    app.SetTitle(title);
    // `first` is empty when no window was found, and then nothing happens.
    BringForward(first);
    return false;
}

void BringForward(const qz::wm::Hwnd& first) {
    if (!first)
        return;
    // A minimized window is restored, any other is raised; either way it then gets the foreground.
    if (qz::wm::IsIconic(first)) {
        qz::wm::ShowWindow(first, qz::wm::SW_RESTORE);
    } else {
        qz::wm::BringWindowToTop(first);
    }
    qz::wm::SetForegroundWindow(first);
}

void ReleaseSingleInstanceForTest() {
    InstanceLock().reset();
}

void ReadWindowsVersion() {
    GetWindowsVersionName(OsNameText, OsCode, OsServicePackText);
    // 1 for any name other than exactly "Windows 2000".
    NotWindows2000 = OsNameText != "Windows 2000" ? 1 : 0;
}

// Each hook reads the global form pointers when it runs, so a call before the forms exist or after
// cleanup nulls them does nothing or returns false. Wizard scan rows need both the setup and main
// forms (for the main form's images); other rows go to the main form.
void InstallFormHooks() {
    ProfileStoreHooks& hooks = ProfileHooks();
    hooks.mainFormShowing = [] { return Main_Form != nullptr && Main_Form->isVisible(); };
    hooks.propertiesPageShowing = [] {
        return Properties_Page != nullptr && Properties_Page->isVisible();
    };
    hooks.showPropertiesPage = [] {
        if (Properties_Page != nullptr)
            Properties_Page->Open(Main_Form);
    };
    hooks.editSelectedNetwork = [] {
        if (Main_Form != nullptr)
            Main_Form->EditSelectedNetwork();
    };
    hooks.deleteSelectedProfileRow = [] {
        if (Main_Form != nullptr)
            Main_Form->DeleteSelectedProfileRow();
    };
    SurveyHooks().fill = [](const std::vector<ScanRow>& rows, bool wizard) {
        if (wizard) {
            if (Setup_Form != nullptr && Main_Form != nullptr)
                FillScanTree(Setup_Form->ScanList(), rows, true, Main_Form->List_Images.get());
        } else if (Main_Form != nullptr) {
            Main_Form->FillScanRows(rows);
        }
    };
}

// False, with the application terminated and the main form not shown, on "/q" or when another
// instance runs; in that case registry keys, version and FormCreate are skipped.
bool CreateMainForm(TMain_Form& form, const QStringList& arguments) {
    qz::Application& app = qz::Application::Instance();
    form.CreateHandle();
    SetUpProgramState();
    if (CommandLineAsksToQuit(arguments)) {
        app.SetShowMainForm(false);
        app.Terminate();
        return false;
    }
    // One instance per user: a second start brings the first forward.
    app.SetTitle(qz::ToLatin1(form.windowTitle()));
    // Passes the title as the application stores it, which TakeSingleInstance copies before
    // changing it.
    if (!TakeSingleInstance(app.Title())) {
        app.SetShowMainForm(false);
        app.Terminate();
        return false;
    }
    SetUpRegistryKeys();
    ReadWindowsVersion();
    form.FormCreate();
    return true;
}

void ShowException(const std::string& message) {
    std::string text = message;
    // Adds a full stop when the last byte is above '.': "Disk full" becomes "Disk full.", while
    // "Done.", "Error!" and an empty text stay as they are.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    qz::msgbox::Show(text, qz::Application::Instance().Title(),
                     qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP);
}

// 0 when the body returns normally, else 1 after the box.
int RunGuarded(const std::function<void()>& body) {
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown exception");
    }
    // The program did not run as asked: say so to whoever started it.
    return 1;
}

int ProgramEntry() {
    return RunGuarded([] {
        qz::Application& app = qz::Application::Instance();
        // With no primary screen, the earlier screen setting stays.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            qz::osinfo::SetScreen({screen->geometry().width(), screen->geometry().height()});
        }
        RegisterImageFormats();
        InstallFormHooks();
        app.CreateHandle();
        qz::osinfo::RecordMonitors();
        qz::InstallQtTextEngine();
        const TrayLibraryUnits trayLibrary;  // its shutdown runs after the forms go
        // Declared after trayLibrary, so it is destroyed first. It runs on a normal return, on the
        // early return and when an exception leaves the body, before RunGuarded catches it. It
        // deletes the sub-dialog first and the main form last, then nulls the pointers for the
        // hooks.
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
                qz::Application::Instance().DestroyHandle();
            }
        } cleanup;
        Main_Form = new TMain_Form;
        app.RegisterForm(Main_Form);
        // The result is not used here; the other forms are still made, and the early return below
        // checks Terminated instead.
        CreateMainForm(*Main_Form, QCoreApplication::arguments());
        Properties_Page = new TProperties_Page;
        Setup_Form = new TSetup_Form;
        TuvKB_LCD_Form = new TTuvKB_LCD_Form;
        // Made without SetPropertiesPage, so its Page() falls back to the global Properties_Page.
        Properties_Page_2 = new TProperties_Page_2;
        for (QWidget* form :
             {static_cast<QWidget*>(Properties_Page), static_cast<QWidget*>(Setup_Form),
              static_cast<QWidget*>(TuvKB_LCD_Form), static_cast<QWidget*>(Properties_Page_2)}) {
            app.RegisterForm(form);
        }
        // On "/q" or a second instance, no event loop runs; cleanup deletes the forms made so far.
        if (app.Terminated())
            return;
        // The main window stays unmapped off screen until the bring-up hides
        // it to the tray (or shows it where there is no tray). The program
        // lives on in the tray with no window showing.
        QApplication::setQuitOnLastWindowClosed(false);
        // The loop's result is dropped; a normal end gives exit code 0.
        QApplication::exec();
    });
}
