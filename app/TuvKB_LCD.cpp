#include "app/TuvKB_LCD.h"

#include "ui_TuvKB_LCD.h"

TTuvKB_LCD_Form* TuvKB_LCD_Form = nullptr;

TTuvKB_LCD_Form::TTuvKB_LCD_Form(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TTuvKB_LCD_Form>()) {
    m_ui->setupUi(this);
    setFixedSize(480, 800);
    // No caption or border, above every window, no taskbar button.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
}

TTuvKB_LCD_Form::~TTuvKB_LCD_Form() = default;
