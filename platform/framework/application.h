// The application object: minimise and restore of the whole program with
// their notifications, the application's icon, and the application window
// that stands for the program's presence in the taskbar.
//
// On Linux the taskbar presence is the program's visible top-level windows:
// hiding the application window hides them, restoring it shows them again.
// Without a QApplication (unit tests) only the state is kept.
#pragma once

#include <QImage>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/imagelist.h"

class QWidget;

namespace qz {

class Application {
public:
    static Application& Instance();

    // Minimises every window of the program. The minimise notification runs
    // only when the program was not minimised already.
    void Minimize();
    // Brings the minimised windows back; the restore notification runs only
    // when the program was minimised.
    void Restore();
    bool Minimized() const { return minimized_; }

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
    void SetForeground();
    bool WindowHidden() const { return windowHidden_; }

    // What was asked of the object, in order: "Minimize", "Restore",
    // "HideWindow", "RestoreWindow", "SetForeground". For tests.
    const std::vector<std::string>& Requests() const { return requests_; }
    void ClearRequests() { requests_.clear(); }
    // Back to the state at start: not minimised, no handlers, no requests.
    void ResetForTest();

    // Called by the window watcher when the user minimises or restores a
    // window through the window manager.
    void WindowMinimizedByUser();
    void WindowRestoredByUser();

    struct Windows;

private:
    Application();
    ~Application();
    void Fire(const std::function<void()>& handler);

    bool minimized_ = false;
    bool windowHidden_ = false;
    std::function<void()> onMinimize_;
    std::function<void()> onRestore_;
    const void* onMinimizeTag_ = nullptr;
    const void* onRestoreTag_ = nullptr;
    Icon icon_;
    std::vector<std::string> requests_;
    Windows* windows_;
};

// Raises and activates a top-level window (nothing for null).
void SetForegroundWindow(QWidget* window);
// The mouse position on the screen; (0, 0) without a display.
QPoint CursorPos();

}  // namespace qz
