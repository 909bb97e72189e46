// The application object: minimise and restore of the whole program with
// their notifications, the application's icon, its title and terminate
// request, and the application window ("TApplication") that stands for the
// program's presence in the taskbar and that other programs address.
//
// On Linux the taskbar presence is the program's forms: the windows
// registered with RegisterForm (tool windows included) and the ordinary
// top-level windows and dialogs, but for a form of the desktop's (always on
// top, owned by none of them). Minimising the program or hiding the
// application window withdraws them; restoring brings them back, mapped and
// in front. ShowWindow and IsIconic sent to the
// application window act through Restore and Minimize, so a second start
// that restores the program notifies as the user's restore would.
// Without a QApplication (unit tests) only the state is kept.
#pragma once

#include <QImage>
#include <QPoint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/imagelist.h"
#include "platform/winmsg/winmsg.h"

class QWidget;

namespace qz {

class Application : private wm::WindowOps {
public:
    static Application& Instance();

    // The title: the name of the single-instance lock and the application
    // window's title.
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title);
    // Creates the application window (class "TApplication", the title);
    // needs a QCoreApplication. Once.
    void CreateHandle();
    // The application window; empty before CreateHandle.
    wm::Hwnd Handle() const;
    // Destroys the application window (program end, tests).
    void DestroyHandle();
    // The application window itself, for those that watch its messages; null
    // before CreateHandle.
    wm::MessageWindow* Window() const { return handle_.get(); }

    // The forms that make up the program's presence; a form is taken out
    // again when it is destroyed.
    void RegisterForm(QWidget* form);
    void UnregisterForm(QWidget* form);

    // The main form, and how it is opened when another program restores or
    // raises the application window while that form is hidden (in the tray):
    // a hidden form is not among the windows a restore brings back.
    void SetMainForm(QWidget* form, std::function<void()> open);

    // Whether the main form is shown when the message loop starts.
    bool ShowMainForm() const { return showMainForm_; }
    void SetShowMainForm(bool show) { showMainForm_ = show; }
    // The request to end before (or instead of) running the message loop.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // Minimises every window of the program. The minimise notification runs
    // only when the program was not minimised already.
    void Minimize();
    // Brings the minimised windows back; the restore notification runs only
    // when the program was minimised.
    void Restore();
    bool Minimized() const { return minimized_; }

    // Gives the free pages of the program's heap back to the system: once
    // the start-up is over, what it decoded and laid out only in passing
    // would otherwise stay resident for the whole life in the tray.
    static void ReleaseFreeMemory();

    // The notifications; `tag` tells who installed a handler, so that it can
    // take it back when it goes (ClearNotificationsOf).
    void SetOnMinimize(std::function<void()> handler, const void* tag = nullptr);
    void SetOnRestore(std::function<void()> handler, const void* tag = nullptr);
    void ClearNotificationsOf(const void* tag);
    bool HasOnMinimize() const { return static_cast<bool>(onMinimize_); }
    bool HasOnRestore() const { return static_cast<bool>(onRestore_); }

    // The application's icon; a built-in picture until the program sets one.
    const Icon& AppIcon();
    void SetIcon(const QImage& image);

    // The application window: hide (the taskbar presence goes), restore (it
    // comes back) and bring to the foreground.
    void HideWindow();
    void RestoreWindow();
    void SetForeground() override;
    bool WindowHidden() const { return windowHidden_; }
    // See qz::PlaceFrame.
    void PlaceFrame(QWidget* form, QPoint at);

    // What was asked of the object lately, in order: "Minimize", "Restore",
    // "HideWindow", "RestoreWindow", "SetForeground". For tests; only the
    // newest kMaxRequests are kept.
    static constexpr std::size_t kMaxRequests = 64;
    std::vector<std::string> Requests() const { return {requests_.begin(), requests_.end()}; }
    void ClearRequests() { requests_.clear(); }
    // Back to the state at start: not minimised, no handlers, no requests,
    // no forms, no application window, title "QzWlan", not terminated.
    void ResetForTest();

    // The user minimised or restored a form through the window manager (the
    // window system's report).
    void WindowMinimizedByUser();
    void WindowRestoredByUser();

    struct Windows;

private:
    Application();
    ~Application() override;
    void Fire(const std::function<void()>& handler);
    void Record(const char* request);
    void MinimizeForms();
    void OpenHiddenMainForm();

    // The application window's requests from other programs.
    void Show(int command) override;
    void BringToTop() override;
    bool IsIconic() override;

    bool minimized_ = false;
    bool windowHidden_ = false;
    std::function<void()> onMinimize_;
    std::function<void()> onRestore_;
    const void* onMinimizeTag_ = nullptr;
    const void* onRestoreTag_ = nullptr;
    bool showMainForm_ = true;
    bool terminated_ = false;
    std::string title_;
    std::unique_ptr<wm::MessageWindow> handle_;
    Icon icon_;
    std::deque<std::string> requests_;
    Windows* windows_;
};

// Raises and activates a top-level window (nothing for null or hidden).
void SetForegroundWindow(QWidget* window);
// Shows a form as the form library's Show does: one already showing comes
// back from a minimise, to the front and active. With an owner the form
// belongs to it: the window manager keeps it above the owner, and a form
// that is not showing opens centred on the owner when the owner shows; else
// centred on the screen the first time, later where it was.
// A window of its own (Placement::OnScreen) opens centred on the screen the
// first time and where it was later, owner or not.
enum class Placement { OnOwner, OnScreen };
void ShowForm(QWidget* form, QWidget* owner = nullptr, Placement placement = Placement::OnOwner);
// Shows a form modal as the form library's ShowModal does: while it shows,
// the program's other forms take no input (a click on one brings the modal
// form to the front), while the tray icon and its menu, which are no forms,
// still answer.
void ShowModal(QWidget* form, QWidget* owner);
// The modal form that shows (the most deeply owned of them); null for none.
QWidget* ModalForm();
// Puts a form's frame at `at` on the screen, now or, while the window manager
// is still framing the form, once it has.
void PlaceFrame(QWidget* form, QPoint at);
// Makes `owner` the window a form belongs to, so that a window manager keeps
// the form above it; null gives the form back to the program as a whole.
void SetOwner(QWidget* form, QWidget* owner);
// The mouse position on the screen; (0, 0) without a display.
QPoint CursorPos();

}  // namespace qz
