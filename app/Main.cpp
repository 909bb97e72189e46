/*
 * The main window is a fixed-size form whose constructor builds the tray menu from the designer's
 * actions. CreateHandle adds the native message window that other programs and the system address.
 * The start-up calls CreateHandle and FormCreate after construction, and every native message then
 * reaches the virtual WndProc, which logs it and returns 0.
 */
#include "app/Main.h"

#include <QMenu>
#include <cstdio>

#include "app/AppState.h"
#include "app/Setservice.h"
#include "platform/debuglog/debuglog.h"
#include "platform/text/qtext.h"
#include "ui_Main.h"

TMain_Form* Main_Form = nullptr;

TMain_Form::TMain_Form(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TMain_Form>()) {
    m_ui->setupUi(this);
    setFixedSize(480, 585);
    // The menu is parented to the form, so Qt deletes it with the form. Its entries appear in this
    // order.
    Tray_PopupMenu = new QMenu(this);
    Tray_PopupMenu->setObjectName("Tray_PopupMenu");
    Tray_PopupMenu->addAction(m_ui->UseZeroConfig1);
    Tray_PopupMenu->addAction(m_ui->Open_utility);
    Tray_PopupMenu->addAction(m_ui->Hide_Utility);
    Tray_PopupMenu->addAction(m_ui->Easy_Setup);
    Tray_PopupMenu->addAction(m_ui->Exit1);
}

TMain_Form::~TMain_Form() {
    // A thread still re-sending settings must not outlive the program.
    StopSet_ServiceThreads();
}

void TMain_Form::CreateHandle() {
    // A second call returns at once and keeps the first window.
    if (m_window)
        return;
    m_window = std::make_unique<qz::wm::MessageWindow>(
        "TMain_Form", qz::ToLatin1(windowTitle()),
        [this](qz::wm::Msg msg, qz::wm::WParam w, qz::wm::LParam l) { return WndProc(msg, w, l); });
    m_window->SetWidget(this);
    // Session changes reach the main window (WTSRegisterSessionNotification).
    m_window->SetSessionNotification(true);
}

qz::wm::Hwnd TMain_Form::Handle() const {
    return m_window ? m_window->Handle() : qz::wm::Hwnd{};
}

qz::wm::LResult TMain_Form::WndProc(qz::wm::Msg msg, qz::wm::WParam wParam, qz::wm::LParam lParam) {
    // snprintf cuts the log line to the 96-byte buffer rather than overrunning it.
    char line[96];
    std::snprintf(line, sizeof line, "TMain_Form: message %u wParam %llu lParam %lld", msg,
                  static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
    qz::DebugLog(line);
    return 0;
}

void TMain_Form::FormCreate() {
    // No taskbar button of its own.
    setWindowFlag(Qt::Tool, true);
    // Created off screen; the bring-up decides where it goes.
    resize(480, height());
    move(-3000, -3000);
    // Switching to zero configuration is offered only when IsAdministrator is exactly 1.
    m_ui->UseZeroConfig1->setEnabled(IsAdministrator == 1);
}
