// Unit Main: the main window.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/winmsg/winmsg.h"

class QMenu;

namespace Ui {
class TMain_Form;
}

class TMain_Form : public QWidget {
    Q_OBJECT
public:
    // Builds the form only; the start-up creates its window and runs
    // FormCreate.
    explicit TMain_Form(QWidget* parent = nullptr);
    ~TMain_Form() override;

    // The window other programs and the system address ("TMain_Form", the
    // caption), with session-change notification. Once.
    void CreateHandle();
    // The main window as other programs and the system address it; empty
    // before CreateHandle.
    qz::wm::Hwnd Handle() const;
    // OnCreate: the form's own part of the creation, after the start-up has
    // set up the program state.
    void FormCreate();
    // Every message for the main window: the host product's requests and the
    // system's events.
    virtual qz::wm::LResult WndProc(qz::wm::Msg msg, qz::wm::WParam wParam, qz::wm::LParam lParam);

    QMenu* Tray_PopupMenu = nullptr;

private:
    std::unique_ptr<Ui::TMain_Form> m_ui;
    std::unique_ptr<qz::wm::MessageWindow> m_window;
};

extern TMain_Form* Main_Form;
