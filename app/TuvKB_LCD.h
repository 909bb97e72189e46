// The small-display panel: a borderless, always-on-top window for the keyboard's display.
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TTuvKB_LCD_Form;
}

class TTuvKB_LCD_Form : public QWidget {
    Q_OBJECT
public:
    explicit TTuvKB_LCD_Form(QWidget* parent = nullptr);
    ~TTuvKB_LCD_Form() override;

private:
    std::unique_ptr<Ui::TTuvKB_LCD_Form> m_ui;
};

extern TTuvKB_LCD_Form* TuvKB_LCD_Form;
