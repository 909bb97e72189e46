#include "app/TuvKB_LCD.h"

#include "ui_TuvKB_LCD.h"

TTuvKB_LCD_Form* TuvKB_LCD_Form = nullptr;

TTuvKB_LCD_Form::TTuvKB_LCD_Form(QWidget* parent)
    : QWidget(parent), Rescan_Timer({}, 300, false), m_ui(std::make_unique<Ui::TTuvKB_LCD_Form>()) {
    m_ui->setupUi(this);
    setFixedSize(480, 800);
    // No caption or border, above every window, no taskbar button.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    Rescan_Timer.SetHandler([this] { Rescan_TimerTimer(); });
}

TTuvKB_LCD_Form::~TTuvKB_LCD_Form() = default;

// The panel's pages, rows and survey are not built yet; these keep their
// callers' order of work.
void TTuvKB_LCD_Form::ClearScanRows() {}

void TTuvKB_LCD_Form::ShowPage(int) {
    update();
}

void TTuvKB_LCD_Form::ShowRadioOffState() {}

void TTuvKB_LCD_Form::ShowSearchingState() {}

void TTuvKB_LCD_Form::Rescan_TimerTimer() {
    Rescan_Timer.SetEnabled(false);
}
