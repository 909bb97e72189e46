/*
 * Builds the panel from its designer form as a frameless, always-on-top tool window and updates
 * its link area. Most page and state methods do nothing yet beyond keeping their callers' order.
 * ShowLinkStatus sets the three captions and loads the signal picture from the skin folder only
 * when the file name changes. It remembers paths that failed, so each is logged once. Rescan_Timer
 * gets its handler after setup and switches itself off when it fires.
 */
#include "app/TuvKB_LCD.h"

#include <QPixmap>
#include <exception>
#include <stdexcept>

#include "app/AppState.h"
#include "platform/debuglog/debuglog.h"
#include "platform/graphics/picture.h"
#include "platform/qtgraphics/bitmap_qimage.h"
#include "platform/text/qtext.h"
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

void TTuvKB_LCD_Form::ShowLinkStatus(const std::string& name, const std::string& strengthTitle,
                                     const std::string& statusTitle,
                                     const std::string& signalPicture) {
    m_ui->Link_Name_Title->setText(qz::FromLatin1(name));
    m_ui->Strength_Title->setText(qz::FromLatin1(strengthTitle));
    m_ui->Status_Title->setText(qz::FromLatin1(statusTitle));
    QLabel* bar = m_ui->Strength_Bar_Title;
    if (signalPicture.empty()) {
        bar->hide();
        return;
    }
    bar->show();
    // Same file as last loaded: nothing is reloaded, and a bar that was hidden shows its earlier
    // pixmap again.
    if (signalPicture == m_signalPicture)
        return;
    const std::string path = SkinFolder + signalPicture;
    try {
        qz::TPicture picture;
        picture.LoadFromFile(path);
        const qz::TBitmap* bitmap = picture.Bitmap();
        if (bitmap == nullptr)
            throw std::runtime_error("not a bitmap");
        bar->setPixmap(QPixmap::fromImage(qz::BitmapToQImage(*bitmap)));
        // Recorded only on success, so a file that failed is tried again on the next call, with
        // its log line suppressed by m_unloadable.
        m_signalPicture = signalPicture;
    } catch (const std::exception& e) {
        // Asked for every second: say it once, keep what shows.
        if (m_unloadable.insert(path).second)
            qz::DebugLog("TuvKB_LCD: cannot load " + path + ": " + e.what());
    }
}

void TTuvKB_LCD_Form::Rescan_TimerTimer() {
    // Disabling on the first tick gives one run per enabling, 300 ms after it is switched on.
    Rescan_Timer.SetEnabled(false);
}
