// The setup wizard.
#pragma once

#include <QDialog>
#include <memory>

class QTreeWidget;

namespace Ui {
class TSetup_Form;
}

class TSetup_Form : public QDialog {
    Q_OBJECT
public:
    explicit TSetup_Form(QWidget* parent = nullptr);
    ~TSetup_Form() override;

    // The list a survey fills while the wizard asks for a network.
    QTreeWidget* ScanList() const;

private:
    std::unique_ptr<Ui::TSetup_Form> m_ui;
};

extern TSetup_Form* Setup_Form;
