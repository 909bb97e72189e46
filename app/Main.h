// Unit Main: program entry, the main window's creation and the per-user
// registry set-up that everything else reads.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/winmsg/winmsg.h"

class QMenu;

namespace Ui {
class TMain_Form;
}

// Set up by FormCreate and SetUpRegistryKeys; live for the whole run.
extern std::string ProgramFolder;  // folder of the program file, with trailing '/'
extern std::string SkinFolder;     // ProgramFolder + "skin/"
extern int ScreenWidth;
extern int ScreenHeight;
extern std::uint8_t BringUpPending;  // the one-shot adapter bring-up still has to run
extern std::uint8_t IsAdministrator;
extern std::string UserName;
extern std::string ProfileKeyPath;  // under HKEY_CURRENT_USER
extern std::string StateKeyPath;    // under HKEY_CURRENT_USER
extern std::string UiKeyPath;       // under HKEY_LOCAL_MACHINE
extern std::uint8_t FirstRunAfterInstall;
extern std::string OsNameText;
extern int OsCode;
extern std::string OsServicePackText;
// Read by worker threads as well (Set_Service).
extern std::atomic<std::uint8_t> NotWindows2000;
// 1 at load; 0 while no adapter is initialised. Worker threads read it.
extern std::atomic<std::uint8_t> AdapterReady;

// The application object's part in start-up: its title (the name of the
// single-instance lock), its hidden window (class "TApplication", which a
// second start looks for), whether the main form is shown when the message
// loop starts, and the request to end before it runs.
extern std::string ApplicationTitle;
extern std::unique_ptr<qz::wm::MessageWindow> ApplicationWindow;
extern bool ShowMainForm;
extern bool ApplicationTerminated;
void ApplicationTerminate();

class TMain_Form : public QWidget {
    Q_OBJECT
public:
    explicit TMain_Form(QWidget* parent = nullptr);
    ~TMain_Form() override;

    // OnCreate: runs once at the end of construction.
    void FormCreate();
    // The main window as other programs and the system address it.
    qz::wm::Hwnd Handle() const;
    // Every message for the main window: the host product's requests and the
    // system's events.
    virtual qz::wm::LResult WndProc(qz::wm::Msg msg, qz::wm::WParam wParam, qz::wm::LParam lParam);

    QMenu* Tray_PopupMenu = nullptr;

private:
    std::unique_ptr<Ui::TMain_Form> m_ui;
    std::unique_ptr<qz::wm::MessageWindow> m_window;
};

extern TMain_Form* Main_Form;

void SetUpRegistryKeys();

// The application's exception display: a stop box with the message.
void ShowException(const std::string& message);

// Runs `body` as the program entry does: an exception that reaches it is shown
// with ShowException; the entry's status is 0 either way.
int RunGuarded(const std::function<void()>& body);

// The program entry after the application object exists.
int ProgramEntry();
