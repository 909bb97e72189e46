/*
 * A fixed 480 x 800, frameless, always-on-top panel that lists surveyed wireless networks and
 * walks the user through connecting to one. Five pages share the same spot (scan list, message,
 * key, no adapter, manual), and only their visibility changes. Button pictures and mouse handlers
 * are bound by control name at creation. Each showing restores the style sheet and page
 * backgrounds, then starts the adapter check and a survey whose results fill DisplayScanTable one
 * page of rows at a time. Each connect road begins a panel sequence, shows the busy message page,
 * fills the panel's own hidden properties page and builds a profile through BuildAndNote. It then
 * waits in RunPanelWait, and FinishSequence closes the panel or shows the failure layout. The
 * pieces share globals such as ProfileView, PanelAttempt, PanelCancelRequested and the
 * row-selection fields.
 */
#include "app/forms/TuvKB_LCD.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/NetworkpropertyLogic.h"
#include "app/core/Profile.h"
#include "app/forms/Imageex.h"
#include "app/forms/Main.h"
#include "app/forms/Networkproperty.h"
#include "app/forms/PlainLabels.h"
#include "platform/debuglog/debuglog.h"
#include "platform/graphics/picture.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/qtgraphics/bitmap_qimage.h"
#include "platform/text/qtext.h"
#include "ui_TuvKB_LCD.h"

TTuvKB_LCD_Form* TuvKB_LCD_Form = nullptr;

namespace {

// Shown on the no-adapter page when AdapterDisabledInDeviceManager is set; that flag wins over
// AdapterMissing in both FormShow and the adapter timer.
constexpr char kNoCardDeviceManager[] =
    "Wireless LAN configuration is disabled in the windows device management, to activate "
    "Wireless LAN function, enable the Wireless LAN configuration in the windows device "
    "management.";
// Shown on the no-adapter page when only AdapterMissing is set.
constexpr char kNoCardBios[] =
    "Wireless LAN configuration is disabled in the BIOS, to activate Wireless LAN function, "
    "enable the Wireless LAN configuration in the BIOS.";
// Shown with kNoNetwork2 on the two scan-page labels when a survey fills no row.
constexpr char kNoNetwork1[] = "No wireless signal or low\nsignal strength detect.";
constexpr char kNoNetwork2[] = "Check your antenna or\nwireless AP setup.";
// Shown on the scan page for as long as ScanNetworks is surveying.
constexpr char kSearching[] = "Searching available networks...";

// The colour holds red in its low byte, green in the next and blue in the third; the top byte is
// ignored. Example: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
QColor FromTColor(unsigned colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The combo box's current item as Latin-1, compared below against item texts such as "None", "WEP"
// and "AES".
std::string Text(const QComboBox* box) {
    return qz::ToLatin1(box->currentText());
}

// A typed text only as typed; nullopt when it has characters beyond Latin-1,
// which a profile cannot hold.
std::optional<std::string> Typed(const QLineEdit* edit) {
    // Every typed field goes through this: key, confirm, passphrase and SSID. A nullopt is how the
    // OK handlers tell a field with non-Latin-1 text from one that is merely wrong.
    return qz::ExactLatin1(edit->text());
}

// The properties dialog's controls, found by name: the panel fills them.
template <class T>
T* Dialog(TProperties_Page* page, const char* name) {
    // A null page, or a page without the named control, throws logic_error, so a wrong control
    // name stops the sequence instead of dereferencing null.
    T* control = page != nullptr ? page->findChild<T*>(name) : nullptr;
    if (control == nullptr)
        throw std::logic_error(std::string("the properties dialog has no ") + name);
    return control;
}

void Log(const std::string& line) {
    // Every line gets the same prefix, so the panel's lines can be picked out of the shared debug
    // log.
    qz::DebugLog("TuvKB_LCD: " + line);
}

// The page backgrounds: 480 x 800 each, nine tenths of the panel's
// pictures, held only while the panel shows.
constexpr std::pair<const char*, const char*> kBackgrounds[] = {
    {"LCD_BK_1", "wifi_bg.bmp"}, {"LCD_BK_2", "hintbg.png"}, {"LCD_BK_3", "hintbg.png"},
    {"LCD_BK_4", "hintbg.png"},  {"LCD_BK_5", "hintbg.png"},
};

// Reads each scan line as 32-bit QRgb values and stops at the first pixel whose alpha is below
// 255. An image with no rows counts as opaque.
bool OpaqueImage(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

}  // namespace

// StringShow cycles the busy status text, LCD_No_Card_Timer re-checks the adapter, and
// Rescan_Timer starts a survey. None runs until something enables it, and each gets its handler in
// FormCreate.
TTuvKB_LCD_Form::TTuvKB_LCD_Form(QWidget* parent)
    : QWidget(parent),
      StringShow({}, 1500, false),
      LCD_No_Card_Timer({}, 1000, false),
      Rescan_Timer({}, 300, false),
      m_ui(std::make_unique<Ui::TTuvKB_LCD_Form>()) {
    // Must come first: FormCreate and BindControls look every control up by name, and BindControls
    // throws when one is missing.
    m_ui->setupUi(this);
    ShowLabelsAsPlainText(this);
    FormCreate();
}

TTuvKB_LCD_Form::~TTuvKB_LCD_Form() = default;

// The page is made on first use and then reused by every later sequence while the panel lives.
// Each sequence loads it from ProfileView before filling its key fields.
TProperties_Page* TTuvKB_LCD_Form::HiddenPropertiesPage() {
    // A program without the properties dialog builds no profiles here.
    if (Properties_Page == nullptr)
        return nullptr;
    // Always a hidden one of the panel's own: the program's dialog may hold
    // what the user typed, even while hidden (message 1984 hides it with the
    // window, and a restore shows it again as it was left).
    if (!m_ownProperties)
        m_ownProperties = std::make_unique<TProperties_Page>();
    return m_ownProperties.get();
}

void TTuvKB_LCD_Form::FormCreate() {
    // Saved before DressForShowing(false) clears the sheet, so each later showing can put the
    // designer's sheet back.
    m_styleSheet = styleSheet();
    // The panel is created hidden, so it starts without the style sheet and without the page
    // backgrounds.
    DressForShowing(false);
    // Matches the 480 x 800 page backgrounds and the pages moved to the origin below.
    setFixedSize(480, 800);
    // No caption or border, above every window, no taskbar button.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    // The timers call back into the form, so the handlers are attached only after setupUi has made
    // every control they touch.
    StringShow.SetHandler([this] { StringShowTimer(); });
    LCD_No_Card_Timer.SetHandler([this] { LCD_No_Card_TimerTimer(); });
    Rescan_Timer.SetHandler([this] { Rescan_TimerTimer(); });

    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    for (QFrame* page : {ui.Available_Panel, ui.Message_Panel, ui.Security_Panel, ui.NoCard_Panel,
                         ui.Manual_Panel}) {
        // All five pages sit at the same origin, so ShowPage only has to toggle visibility to
        // switch between them.
        page->move(0, 0);
    }
    for (int row = 0; row < kPanelRows; ++row) {
        // Without auto-fill, the Window colour that SetRowColour puts in the palette would never
        // be painted behind the row.
        for (QFrame* f : {ScanShow(row), StrengthShow(row)})
            f->setAutoFillBackground(true);
        SetRowColour(row, kPanelRowColour);
    }
    // The pictures of creation; the others follow the buttons. The page
    // backgrounds come with each showing (DressForShowing).
    static const std::pair<const char*, const char*> kPictures[] = {
        {"Close_Btn_2", "close_normal.bmp"},
        {"Close_Btn", "button3_normal.png"},
        {"Refresh_Btn", "button3_normal.png"},
        {"Connect_Btn", "okcancel_normal.png"},
        {"Right_Btn", "arrowlr.bmp"},
        {"Left_Btn", "arrow11.bmp"},
        {"MSG_Cancel_1", "okcancel_normal.png"},
        {"ReConnect_Cancel_Btn", "okcancel_normal.png"},
        {"ReConnect_Btn", "okcancel_normal.png"},
        {"Sec_Panel_OK_Img", "okcancel_normal.png"},
        {"Sec_Panel_Cancel_Img", "okcancel_normal.png"},
        {"NoCard_Cancel_1", "okcancel_normal.png"},
        {"Manual_OK", "okcancel_normal.png"},
        {"Manual_Cancel", "okcancel_normal.png"},
        {"KeyIndexDropImg", "dragarrow_over.bmp"},
        {"Manual_Auth_Img", "dragarrow_over.bmp"},
        {"Manual_Encryption_Img", "dragarrow_over.bmp"},
        {"Manual_KeyIndex_Img", "dragarrow_over.bmp"},
        {"Manual_Btn", "b2_n.png"},
        {"Advance_Btn", "b3_n.png"},
        {"Passphrase_check_1", "square.bmp"},
        {"Net_Key_Disable", "passphrase_d.png"},
        {"Net_Key_Confirm_Disable", "passphrase_d.png"},
        {"Passphrase_Disable", "passphrase_d.png"},
    };
    // A name that finds no label gives null, which LoadPicture ignores, so a missing picture
    // control is skipped rather than thrown on.
    for (const auto& [control, picture] : kPictures)
        LoadPicture(findChild<QLabel*>(control), picture);
    // Start-up visibility: the Connect pair stays hidden until SelectRow picks a row. The
    // passphrase tick picture and its disabled cover show while the edit stays hidden, as after
    // ClearPassphraseBox.
    ui.Connect_Btn->hide();
    ui.Connect_Btn_Label->hide();
    ui.Passphrase_check_1->show();
    ui.Net_Key_Disable->hide();
    ui.Net_Key_Confirm_Disable->hide();
    ui.Passphrase_Disable->show();
    ui.Passphrase_Edit->hide();
    BindControls();
    // No row is selected, the same state ClearScanRows sets; ConnectSelected does nothing while
    // PanelRowSelected is 0.
    PanelRowSelected = 0;
    PanelSelectedRow = -1;
    PanelSelectedSsid.clear();
}

// ---- controls and their handlers ---------------------------------------------------

void TTuvKB_LCD_Form::BindControls() {
    // One Mouse entry per widget. A control named in both tables below, such as Refresh_Btn, ends
    // up with its press/release pictures and its click in the same entry.
    std::map<QWidget*, Mouse> bindings;
    // A missing control throws, but a missing picture target gives null, and LoadPicture ignores
    // null.
    auto control = [this](const char* name) {
        QWidget* w = findChild<QWidget*>(name);
        if (w == nullptr)
            throw std::logic_error(std::string("the panel has no ") + name);
        return w;
    };
    auto picture = [this](const char* name) { return findChild<QLabel*>(name); };

    // Picture swaps: pressing a control (or the label over it) shows one
    // picture in its button, releasing another.
    struct Swap {
        // The control that receives the mouse events; button is the label whose picture changes,
        // which may sit under a separate caption label.
        const char* control;
        const char* button;
        const char* press;
        const char* release;  // null: none
    };
    static const Swap kSwaps[] = {
        {"Refresh_Btn", "Refresh_Btn", "button3_over.png", "button3_normal.png"},
        {"Refresh_Btn_Label", "Refresh_Btn", "button3_over.png", "button3_normal.png"},
        {"Connect_Btn", "Connect_Btn", "button3_over.png", "button3_normal.png"},
        {"Connect_Btn_Label", "Connect_Btn", "button3_over.png", "button3_normal.png"},
        {"Close_Btn", "Close_Btn", "button3_over.png", "button3_normal.png"},
        {"Close_Btn_Label", "Close_Btn", "button3_over.png", "button3_normal.png"},
        {"Close_Btn_2", "Close_Btn_2", "close_over.bmp", "close_normal.bmp"},
        {"Manual_Btn", "Manual_Btn", "b2_o.png", "b2_n.png"},
        {"Label4", "Manual_Btn", "b2_o.png", "b2_n.png"},
        {"MSG_Cancel_1", "MSG_Cancel_1", "okcancel_over.png", "okcancel_normal.png"},
        {"MSG_Cancel_1_Label", "MSG_Cancel_1", "okcancel_over.png", "okcancel_normal.png"},
        {"ReConnect_Btn", "ReConnect_Btn", "okcancel_over.png", "okcancel_normal.png"},
        {"ReConnect_Btn_Label", "ReConnect_Btn", "okcancel_over.png", "okcancel_normal.png"},
        {"ReConnect_Cancel_Btn", "ReConnect_Cancel_Btn", "okcancel_over.png",
         "okcancel_normal.png"},
        {"ReConnect_Cancel_Btn_Label", "ReConnect_Cancel_Btn", "okcancel_over.png",
         "okcancel_normal.png"},
        {"NoCard_Cancel_1", "NoCard_Cancel_1", "okcancel_over.png", "okcancel_normal.png"},
        {"NoCard_Cancel_1_Label", "NoCard_Cancel_1", "okcancel_over.png", "okcancel_normal.png"},
        {"Sec_Panel_OK_Img", "Sec_Panel_OK_Img", "okcancel_over.png", "okcancel_normal.png"},
        {"Sec_Panel_OK", "Sec_Panel_OK_Img", "okcancel_over.png", "okcancel_normal.png"},
        {"Sec_Panel_Cancel_Img", "Sec_Panel_Cancel_Img", "okcancel_over.png",
         "okcancel_normal.png"},
        {"Sec_Panel_Cancel", "Sec_Panel_Cancel_Img", "okcancel_over.png", "okcancel_normal.png"},
        {"Manual_OK", "Manual_OK", "okcancel_over.png", "okcancel_normal.png"},
        {"Manual_OK_Lable", "Manual_OK", "okcancel_over.png", "okcancel_normal.png"},
        {"Manual_Cancel", "Manual_Cancel", "okcancel_over.png", "okcancel_normal.png"},
        {"Manual_Cancel_Lable", "Manual_Cancel", "okcancel_over.png", "okcancel_normal.png"},
        // The Advanced picture keeps its pressed look until the pointer moves
        // over it (below); its label presses it on release as well.
        {"Advance_Btn", "Advance_Btn", "b3_o.png", nullptr},
        {"Advance_Label", "Advance_Btn", "b3_o.png", "b3_o.png"},
        {"KeyIndexDropImg", "KeyIndexDropImg", "dragarrow_normal.bmp", "dragarrow_over.bmp"},
        {"Manual_Auth_Img", "Manual_Auth_Img", "dragarrow_normal.bmp", "dragarrow_over.bmp"},
        {"Manual_Encryption_Img", "Manual_Encryption_Img", "dragarrow_normal.bmp",
         "dragarrow_over.bmp"},
        {"Manual_KeyIndex_Img", "Manual_KeyIndex_Img", "dragarrow_normal.bmp",
         "dragarrow_over.bmp"},
    };
    // Each swap sets the press picture on down and, only when a release picture is named, sets it
    // on up. A later entry for the same control would overwrite the earlier handlers.
    for (const Swap& s : kSwaps) {
        Mouse& m = bindings[control(s.control)];
        QLabel* button = picture(s.button);
        const std::string press = s.press;
        m.down = [this, button, press] { LoadPicture(button, press); };
        if (s.release != nullptr) {
            const std::string release = s.release;
            m.up = [this, button, release] { LoadPicture(button, release); };
        }
    }
    // Only move is set here, so the down handler from the table stays, and the pressed picture of
    // Advance_Btn remains until the pointer moves over it.
    bindings[control("Advance_Btn")].move = [this] { LoadPicture(m_ui->Advance_Btn, "b3_n.png"); };

    // Clicks.
    const std::pair<const char*, std::function<void()>> kClicks[] = {
        {"Close_Btn_2", [this] { close(); }},
        {"Close_Btn", [this] { Close_BtnClick(); }},
        {"Close_Btn_Label", [this] { close(); }},
        {"Right_Btn", [this] { Right_BtnClick(); }},
        {"Left_Btn", [this] { Left_BtnClick(); }},
        {"Refresh_Btn", [this] { Refresh_BtnClick(); }},
        {"Refresh_Btn_Label", [this] { Refresh_BtnClick(); }},
        {"Connect_Btn", [this] { ConnectSelected(); }},
        {"Connect_Btn_Label", [this] { ConnectSelected(); }},
        {"Manual_Btn", [this] { Manual_BtnClick(); }},
        {"Label4", [this] { Manual_BtnClick(); }},
        {"MSG_Cancel_1", [this] { MSG_Cancel_1Click(); }},
        {"MSG_Cancel_1_Label", [this] { MSG_Cancel_1_LabelClick(); }},
        {"ReConnect_Btn", [this] { ReConnect_BtnClick(); }},
        {"ReConnect_Btn_Label", [this] { ReConnect_BtnClick(); }},
        {"ReConnect_Cancel_Btn", [this] { ReConnect_Cancel_BtnClick(); }},
        {"ReConnect_Cancel_Btn_Label", [this] { ReConnect_Cancel_BtnClick(); }},
        {"NoCard_Cancel_1", [this] { NoCard_Cancel_1Click(); }},
        {"NoCard_Cancel_1_Label", [this] { NoCard_Cancel_1Click(); }},
        {"Sec_Panel_OK_Img", [this] { Sec_Panel_OK_ImgClick(); }},
        {"Sec_Panel_OK", [this] { Sec_Panel_OK_ImgClick(); }},
        {"Sec_Panel_Cancel_Img", [this] { Sec_Panel_Cancel_ImgClick(); }},
        {"Sec_Panel_Cancel", [this] { Sec_Panel_Cancel_ImgClick(); }},
        {"Advance_Btn", [this] { Advance_BtnClick(); }},
        {"Advance_Label", [this] { Advance_BtnClick(); }},
        {"Manual_OK", [this] { Manual_OKClick(); }},
        {"Manual_OK_Lable", [this] { Manual_OKClick(); }},
        {"Manual_Cancel", [this] { Manual_CancelClick(); }},
        {"Manual_Cancel_Lable", [this] { Manual_CancelClick(); }},
        {"Passphrase_check_1", [this] { Passphrase_check_1Click(); }},
        {"Manual_Auth_Img", [this] { m_ui->Manual_Auth->showPopup(); }},
        {"Manual_Encryption_Img", [this] { m_ui->Manual_Encryption->showPopup(); }},
        {"Manual_KeyIndex_Img", [this] { m_ui->Manual_KeyIndex->showPopup(); }},
        {"KeyIndexDropImg", [this] { m_ui->Key_Index_Select->showPopup(); }},
    };
    // Assigning the click keeps any down and up handlers already in the entry. Close_Btn_2 and
    // Close_Btn_Label close directly, while Close_Btn goes through Close_BtnClick, which also
    // closes.
    for (const auto& [name, handler] : kClicks)
        bindings[control(name)].click = handler;

    // Every control of a row selects it; a double click connects it.
    for (int n = 1; n <= kPanelRows; ++n) {
        const std::string s = std::to_string(n);
        for (const std::string& name : {"Scan_Show_" + s, "Strength_Show_" + s, "LCD_SEC_" + s,
                                        "LCD_SSID_" + s, "LCD_Strength_" + s}) {
            Mouse& m = bindings[control(name.c_str())];
            m.click = [this, n] { SelectRow(n); };
            m.dblClick = [this, n] { RowDblClick(n); };
        }
    }
    // Only after both tables are complete, because ApplyBindings installs each widget's entry once
    // and a later change to bindings would not reach it.
    ApplyBindings(bindings);

    // activated fires only when the user picks an item, not on setCurrentIndex. The refills in
    // RefillManualEncryption therefore do not re-enter these handlers.
    connect(m_ui->Manual_Auth, &QComboBox::activated, this, &TTuvKB_LCD_Form::Manual_AuthSelect);
    connect(m_ui->Manual_Encryption, &QComboBox::activated, this,
            &TTuvKB_LCD_Form::Manual_EncryptionSelect);
}

void TTuvKB_LCD_Form::ApplyBindings(const std::map<QWidget*, Mouse>& bindings) {
    for (const auto& [widget, m] : bindings) {
        // Image controls take the handlers as their own callbacks, dropping the sender, button and
        // coordinates. Only these controls ever receive the move handler.
        if (auto* image = qobject_cast<TImageEx*>(widget)) {
            if (m.down)
                image->OnMouseDown = [f = m.down](QObject*, Qt::MouseButton, int, int) { f(); };
            if (m.up)
                image->OnMouseUp = [f = m.up](QObject*, Qt::MouseButton, int, int) { f(); };
            if (m.click)
                image->OnClick = [f = m.click](QObject*) { f(); };
            if (m.dblClick)
                image->OnDblClick = [f = m.dblClick](QObject*) { f(); };
            if (m.move)
                image->OnMouseMove = [f = m.move](QObject*, Qt::MouseButtons, int, int) { f(); };
            continue;
        }
        // Other widgets go through eventFilter; assigning again for the same widget replaces its
        // earlier entry.
        m_mouse[widget] = m;
        widget->installEventFilter(this);
    }
}

// Labels and row panels get the image controls' mouse events: press,
// release, a click (press and release of the left button over the control;
// not the release that ends a double click) and a double click.
bool TTuvKB_LCD_Form::eventFilter(QObject* watched, QEvent* event) {
    // Widgets without a binding pass through untouched.
    const auto it = m_mouse.find(watched);
    if (it == m_mouse.end())
        return QWidget::eventFilter(watched, event);
    const Mouse m = it->second;  // a handler may rebind
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A press of another button is still swallowed (true below), so a right click on a
            // bound label reaches nothing.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_labelDblClick = false;
                if (m.down)
                    m.down();
            }
            return true;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Qt sends press, release, double click, release for a double click. Marking the
                // double click here makes the release that follows skip the click, so the first
                // click fires once and the second release fires none.
                m_labelDblClick = true;
                if (m.dblClick)
                    m.dblClick();
            }
            return true;
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton)
                return true;
            // The flag is read and cleared before the handlers run, so a handler that starts a new
            // press cannot see a stale value.
            const bool afterDouble = m_labelDblClick;
            m_labelDblClick = false;
            if (m.up)
                m.up();
            auto* w = static_cast<QWidget*>(watched);
            // The release must fall inside the widget for a click: pressing, dragging off and
            // letting go runs up but not click. position() is relative to the watched widget.
            if (!afterDouble && m.click && w->rect().contains(e->position().toPoint()))
                m.click();
            return true;
        }
        default:
            // Mouse moves are not handled here, so a move binding on a plain label has no effect.
            return QWidget::eventFilter(watched, event);
    }
}

// ---- pictures ------------------------------------------------------------------------

QPixmap TTuvKB_LCD_Form::SkinPixmap(const std::string& name, bool transparent) {
    // The key adds "|t" for transparent loads, so one file can be cached both ways. Opaque keys
    // equal the bare path, which is what DressForShowing erases for the backgrounds.
    const std::string path = SkinFolder + name;
    const std::string key = path + (transparent ? "|t" : "");
    if (const auto it = m_pixmaps.find(key); it != m_pixmaps.end())
        return it->second;
    try {
        qz::TPicture picture;
        picture.LoadFromFile(path);
        qz::TBitmap* bitmap = picture.Bitmap();
        // An empty or missing bitmap joins the load errors in the catch below.
        if (bitmap == nullptr || bitmap->Empty())
            throw std::runtime_error("not a picture");
        if (transparent) {
            // The bottom-left pixel names the colour drawn transparently.
            std::uint8_t bgra[4] = {};
            // Reads one pixel from the bottom row at x 0 as BGRA. The colour is packed red low,
            // green next and blue third, the same layout FromTColor unpacks.
            bitmap->ScanLineToBGRA(bitmap->Height() - 1, bgra, 0, 1);
            bitmap->SetTransparentColor(
                static_cast<qz::TColor>(bgra[2] | (bgra[1] << 8) | (bgra[0] << 16)));
            bitmap->SetTransparent(true);
        }
        QImage image = qz::BitmapToQImage(*bitmap);
        // Opaque pictures (the 480 x 800 page backgrounds among them) are kept
        // at three bytes a pixel: they stay resident for the life of the panel.
        Qt::ImageConversionFlags flags = Qt::AutoColor;
        // Only pictures loaded without transparency and found fully opaque are converted.
        // NoFormatConversion keeps the three-byte format when the pixmap is made.
        if (!transparent && OpaqueImage(image)) {
            image = image.convertToFormat(QImage::Format_RGB888);
            flags = Qt::NoFormatConversion;
        }
        const QPixmap pixmap = QPixmap::fromImage(std::move(image), flags);
        // Only successful loads are cached, so a failing file is read again on every request and
        // returns a null pixmap each time.
        m_pixmaps.emplace(key, pixmap);
        return pixmap;
    } catch (const std::exception& e) {
        // The set logs each unloadable path once, however often it is asked for.
        if (m_unloadable.insert(path).second)
            Log("cannot load " + path + ": " + e.what());
    }
    return QPixmap();
}

void TTuvKB_LCD_Form::LoadPicture(QLabel* control, const std::string& name) {
    if (control == nullptr)
        return;
    // Bitmaps of the buttons have a background; the page's own does not.
    const bool transparent = name.ends_with(".bmp") && control != m_ui->LCD_BK_1;
    control->setPixmap(SkinPixmap(name, transparent));
}

// The link name and titles are set on every call; only the strength picture is kept when
// unchanged.
void TTuvKB_LCD_Form::ShowLinkStatus(const std::string& name, const std::string& strengthTitle,
                                     const std::string& statusTitle,
                                     const std::string& signalPicture) {
    m_ui->Link_Name_Title->setText(qz::FromLatin1(name));
    m_ui->Strength_Title->setText(qz::FromLatin1(strengthTitle));
    m_ui->Status_Title->setText(qz::FromLatin1(statusTitle));
    QLabel* bar = m_ui->Strength_Bar_Title;
    // An empty picture name hides the bar. m_signalPicture is left as it was, so the same name
    // later just shows the bar again.
    if (signalPicture.empty()) {
        bar->hide();
        return;
    }
    bar->show();
    if (signalPicture == m_signalPicture)
        return;
    // Asked for every second: a picture that cannot be loaded keeps what shows.
    const QPixmap pixmap = SkinPixmap(signalPicture, false);
    if (pixmap.isNull())
        return;
    bar->setPixmap(pixmap);
    m_signalPicture = signalPicture;
}

// ScanSignalPictureName turns the percentage into a skin picture name; the control is shown before
// its picture loads.
void TTuvKB_LCD_Form::ShowSignalImage(QLabel* control, int percent) {
    control->show();
    LoadPicture(control, ScanSignalPictureName(percent));
}

// ---- pages and rows --------------------------------------------------------------------

QFrame* TTuvKB_LCD_Form::ScanShow(int row) const {
    // Each row accessor takes a 0-based row and finds the control numbered row + 1; row 0 finds
    // Scan_Show_1. Callers dereference the result, so every numbered control up to kPanelRows must
    // exist.
    return findChild<QFrame*>("Scan_Show_" + QString::number(row + 1));
}
QFrame* TTuvKB_LCD_Form::StrengthShow(int row) const {
    return findChild<QFrame*>("Strength_Show_" + QString::number(row + 1));
}
QLabel* TTuvKB_LCD_Form::RowText(int row) const {
    return findChild<QLabel*>("LCD_SSID_" + QString::number(row + 1));
}
QLabel* TTuvKB_LCD_Form::RowLock(int row) const {
    return findChild<QLabel*>("LCD_SEC_" + QString::number(row + 1));
}
QLabel* TTuvKB_LCD_Form::RowSignal(int row) const {
    return findChild<QLabel*>("LCD_Strength_" + QString::number(row + 1));
}

// Both frames of the row get the colour as their Window role, which shows because FormCreate
// turned on auto-fill.
void TTuvKB_LCD_Form::SetRowColour(int row, unsigned colour) {
    for (QFrame* f : {ScanShow(row), StrengthShow(row)}) {
        QPalette p = f->palette();
        p.setColor(QPalette::Window, FromTColor(colour));
        f->setPalette(p);
    }
}

// Only the two frames of each row change visibility; the labels inside follow their frames.
void TTuvKB_LCD_Form::ShowRows(bool visible) {
    for (int row = 0; row < kPanelRows; ++row) {
        ScanShow(row)->setVisible(visible);
        StrengthShow(row)->setVisible(visible);
    }
}

void TTuvKB_LCD_Form::ShowPage(int page) {
    // page indexes this array, so the kPanel…Page constants follow its order. A page outside 0..4
    // only triggers the repaint.
    QFrame* const pages[] = {m_ui->Available_Panel, m_ui->Message_Panel, m_ui->Security_Panel,
                             m_ui->NoCard_Panel, m_ui->Manual_Panel};
    if (page >= 0 && page <= 4) {
        // Worked out before the loop, because afterwards the no-adapter page is hidden whenever it
        // was not chosen.
        const bool noCardGoes = !m_ui->NoCard_Panel->isHidden() && page != kPanelNoCardPage;
        for (int i = 0; i < 5; ++i)
            pages[i]->setVisible(i == page);
        // The adapter is back (the bring-up shows the scan page): its
        // networks follow.
        if (noCardGoes && page == kPanelScanPage)
            Rescan_Timer.SetEnabled(true);
        // The key page always comes back with the Advanced picture in its normal state, undoing
        // the pressed look its swap leaves.
        if (page == kPanelKeyPage)
            LoadPicture(m_ui->Advance_Btn, "b3_n.png");
        Log("page " + std::to_string(page));
    }
    update();
}

bool TTuvKB_LCD_Form::AnyPageVisible() const {
    for (QFrame* page : {m_ui->Available_Panel, m_ui->Message_Panel, m_ui->Security_Panel,
                         m_ui->NoCard_Panel, m_ui->Manual_Panel}) {
        // isHidden reads each page's own flag, so the answer holds even while the panel window
        // itself is hidden.
        if (!page->isHidden())
            return true;
    }
    return false;
}

// Resets the selection and empties every row, but DisplayScanTable and its page count stay, so
// ShowScanPage can refill from them.
void TTuvKB_LCD_Form::ClearScanRows() {
    PanelRowSelected = 0;
    PanelSelectedRow = -1;
    for (int row = 0; row < kPanelRows; ++row) {
        SetRowColour(row, kPanelRowColour);
        RowText(row)->clear();
        RowSignal(row)->hide();
        RowLock(row)->hide();
    }
    m_ui->Connect_Btn->hide();
    m_ui->Connect_Btn_Label->hide();
    update();
}

// Radio-off look: the link name reads "Radio Off" without strength or status, the counter shows
// 0/0 and both arrows hide.
void TTuvKB_LCD_Form::ShowRadioOffState() {
    ShowLinkStatus("Radio Off", "", "", "");
    m_ui->LCD_ScanCount->setText("0/0");
    m_ui->Left_Btn->hide();
    m_ui->Right_Btn->hide();
}

void TTuvKB_LCD_Form::ShowSearchingState() {
    ShowRows(false);
    m_ui->Sitesurvey_Panel->show();
    m_ui->Search_String->setText(kSearching);
    m_ui->Search_String->show();
    m_ui->NoAP_MSG_1->hide();
    m_ui->NoAP_MSG_2->hide();
    m_ui->Left_Btn->hide();
    m_ui->Right_Btn->hide();
    m_ui->LCD_ScanCount->setText("0/0");
    ShowLinkStatus("None.", "", "", "");
}

// The counter text and the arrows both come from currentPage and pageCount, so they always agree
// with each other.
void TTuvKB_LCD_Form::ShowCounter() {
    const TDisplayScanTable& t = DisplayScanTable;
    m_ui->LCD_ScanCount->setText(qz::FromLatin1(ScanCounterText(t.currentPage, t.pageCount)));
    const PanelArrows arrows = ArrowsFor(t.currentPage, t.pageCount);
    m_ui->Left_Btn->setVisible(arrows.left);
    m_ui->Right_Btn->setVisible(arrows.right);
}

void TTuvKB_LCD_Form::ScanNetworks() {
    // The rows are cleared even when a survey already runs; only the survey itself is refused
    // while PanelScanBusy is set.
    ClearScanRows();
    if (PanelScanBusy != 0)
        return;
    PanelScanBusy = 1;
    if (Main_Form != nullptr)
        Main_Form->ShowScanningRow();
    ShowRows(false);
    m_ui->Sitesurvey_Panel->show();
    m_ui->Search_String->setText(kSearching);
    m_ui->Search_String->show();
    m_ui->NoAP_MSG_1->hide();
    m_ui->NoAP_MSG_2->hide();
    m_ui->Left_Btn->hide();
    m_ui->Right_Btn->hide();
    m_ui->LCD_ScanCount->setText("0/0");
    // LinkUp is read atomically. The link titles are blanked only while no link is up, so a
    // connected network stays named during the survey.
    if (LinkUp.load() == 0) {
        m_ui->Link_Name_Title->setText("None.");
        m_ui->Strength_Title->clear();
        m_ui->Strength_Bar_Title->hide();
        m_ui->Status_Title->clear();
    }
    // repaint paints at once, so the searching text is on screen before the survey call holds the
    // thread.
    repaint();
    // With the radio off, the adapter timer stops and the main form is asked to turn the radio on
    // before the survey.
    if (RadioOff != 0) {
        LCD_No_Card_Timer.SetEnabled(false);
        if (Main_Form != nullptr)
            Main_Form->RequestRadioOn();
    }
    // The buffer holds QZ_MAX_SURVEY entries. FillDisplayScanTable takes the reported count and
    // returns how many networks it put in the table; that count picks between the rows and the two
    // no-network texts.
    std::vector<ScanEntry> entries(QZ_MAX_SURVEY);
    const int reported = QZ_SiteSurveyEx(entries.data(), 0);
    const int n = FillDisplayScanTable(entries.data(), reported, DisplayScanTable);
    Log("survey: " + std::to_string(n) + " networks");
    if (n > 0) {
        ShowRows(true);
        m_ui->Sitesurvey_Panel->hide();
        m_ui->Search_String->hide();
        m_ui->NoAP_MSG_1->hide();
        m_ui->NoAP_MSG_2->hide();
        ShowScanPage(0);
    } else {
        ShowRows(false);
        m_ui->Search_String->hide();
        m_ui->Sitesurvey_Panel->show();
        m_ui->NoAP_MSG_1->setText(kNoNetwork1);
        m_ui->NoAP_MSG_2->setText(kNoNetwork2);
        m_ui->NoAP_MSG_1->show();
        m_ui->NoAP_MSG_2->show();
        m_ui->LCD_ScanCount->setText("0/0");
    }
    repaint();
    // Cleared only at the end, so a survey reached again while this one runs returns at the guard
    // above.
    PanelScanBusy = 0;
}

void TTuvKB_LCD_Form::ShowScanPage(int page) {
    // The link is read before the rows are cleared; rows whose entry matches it get the selected
    // colour below.
    const LinkInfo link = ReadLinkInfo();
    ClearScanRows();
    TDisplayScanTable& t = DisplayScanTable;
    // Page 0 also resets currentPage; for other pages the caller has already set it.
    if (page == 0)
        t.currentPage = 0;
    // The table index is page * kPanelRows + row, so clamping keeps every read inside the
    // kPanelPages pages of the table.
    page = std::clamp(page, 0, kPanelPages - 1);
    ShowCounter();
    for (int row = 0; row < kPanelRows; ++row) {
        const TDisplayScanEntry& e = t.entries[page * kPanelRows + row];
        RowText(row)->setText(qz::FromLatin1(RowCaption(e.ssid)));
        QLabel* lock = RowLock(row);
        // The signal picture is set for every row first; an entry of kind 0 is an empty slot, and
        // its signal and lock are hidden again.
        ShowSignalImage(RowSignal(row), e.signal);
        if (e.kind == 0) {
            RowSignal(row)->hide();
            lock->hide();
            continue;
        }
        lock->show();
        // Kind 1 shows the open lock; every other non-zero kind shows the closed one.
        LoadPicture(lock, e.kind == 1 ? "unlock.bmp" : "lock.bmp");
        if (EntryIsLinked(e, link))
            SetRowColour(row, kPanelRowSelectedColour);
        Log("filled page " + std::to_string(page) + " row " + std::to_string(row) + ": " +
            (e.ssid.empty() ? "(no name)" : e.ssid));
    }
}

void TTuvKB_LCD_Form::Right_BtnClick() {
    ClearScanRows();
    TDisplayScanTable& t = DisplayScanTable;
    // Moves one page on, capped at the last page, or at 0 when the table has no pages. With
    // pageCount 3, page 2 stays 2.
    t.currentPage = std::min(t.currentPage + 1, std::max(t.pageCount - 1, 0));
    ShowScanPage(t.currentPage);
}

void TTuvKB_LCD_Form::Left_BtnClick() {
    ClearScanRows();
    TDisplayScanTable& t = DisplayScanTable;
    // Moves back one page, never below 0.
    t.currentPage = std::max(t.currentPage - 1, 0);
    ShowScanPage(t.currentPage);
}

void TTuvKB_LCD_Form::Refresh_BtnClick() {
    ClearScanRows();
    // The survey is not run here but when Rescan_Timer next fires, after the button's own events
    // have finished.
    Rescan_Timer.SetEnabled(true);
}

void TTuvKB_LCD_Form::Close_BtnClick() {
    close();
}

void TTuvKB_LCD_Form::SelectRow(int n) {
    // n counts from 1. A row with no text and no signal picture is ignored, and any earlier
    // selection stays.
    if (n < 1 || n > kPanelRows)
        return;
    const int row = n - 1;
    if (RowText(row)->text().isEmpty() && RowSignal(row)->isHidden())
        return;
    const TDisplayScanTable& t = DisplayScanTable;
    PanelRowSelected = 1;
    PanelSelectedRow = row;
    // The SSID is copied now, since a later survey may refill the table under the selected row.
    PanelSelectedSsid = t.entries[t.currentPage * kPanelRows + row].ssid;
    for (int r = 0; r < kPanelRows; ++r)
        SetRowColour(r, r == row ? kPanelRowSelectedColour : kPanelRowColour);
    m_ui->Connect_Btn->show();
    m_ui->Connect_Btn_Label->show();
    LoadPicture(m_ui->Connect_Btn, "button3_normal.png");
}

// ---- showing ----------------------------------------------------------------------------

void TTuvKB_LCD_Form::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every showing dresses the panel, including a restore from an icon. FormShow runs only for a
    // show the program asked for, so a restore does not reset the pages or survey again.
    DressForShowing(true);
    if (!event->spontaneous())
        FormShow();
}

void TTuvKB_LCD_Form::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a hide the program asked for strips the sheet and backgrounds; minimizing keeps them
    // for the restore.
    if (!event->spontaneous())
        DressForShowing(false);
}

void TTuvKB_LCD_Form::DressForShowing(bool show) {
    // Under the style sheet every label holds its own style rules and the
    // panel three font sizes: most of a megabyte that a hidden panel has no
    // use for.
    if (show != !styleSheet().isEmpty())
        setStyleSheet(show ? m_styleSheet : QString());
    for (const auto& [control, picture] : kBackgrounds) {
        if (show) {
            LoadPicture(findChild<QLabel*>(control), picture);
        } else {
            findChild<QLabel*>(control)->setPixmap(QPixmap());
            // The background pixmaps were cached under their bare path because they load opaque,
            // so erasing SkinFolder + picture frees them. The shared hintbg.png is erased once and
            // reloaded once on the next showing.
            m_pixmaps.erase(SkinFolder + picture);
        }
    }
}

void TTuvKB_LCD_Form::FormShow() {
    // The main form places the panel before anything shows. The adapter timer starts polling, and
    // the busy flag is cleared so the survey armed below is not refused.
    if (Main_Form != nullptr)
        Main_Form->PlaceDisplayForm();
    LCD_No_Card_Timer.SetEnabled(true);
    ClearScanRows();
    PanelScanBusy = 0;
    // The no-adapter page arms no survey. One follows when HideNoCardPage finds no other page, or
    // when ShowPage sees the no-adapter page give way to the scan page.
    if (AdapterDisabledInDeviceManager != 0 || AdapterMissing != 0) {
        ShowPage(kPanelNoCardPage);
        ShowNoCardText(AdapterDisabledInDeviceManager != 0 ? kNoCardDeviceManager : kNoCardBios);
        return;
    }
    ShowPage(kPanelScanPage);
    m_ui->Key_Wrong_Msg_1->hide();
    m_ui->Key_Wrong_Msg_2->hide();
    Rescan_Timer.SetEnabled(true);
}

// ---- timers -------------------------------------------------------------------------------

void TTuvKB_LCD_Form::ShowNoCardText(const char* text) {
    // The text is set on every tick, but the log notes only the change from hidden to shown.
    m_ui->NoCard_LCD_MSG->setPlainText(QString::fromLatin1(text));
    if (m_ui->NoCard_Panel->isHidden())
        Log("no adapter page shown");
    m_ui->NoCard_Panel->show();
    // raise puts this page above the others without hiding them, unlike ShowPage, so the page
    // beneath is still there when the adapter returns.
    m_ui->NoCard_Panel->raise();
}

void TTuvKB_LCD_Form::HideNoCardPage() {
    // Already hidden: nothing to do. Every adapter-timer tick lands here while an adapter is
    // present.
    if (m_ui->NoCard_Panel->isHidden())
        return;
    m_ui->NoCard_Panel->hide();
    Log("no adapter page hidden");
    // Nothing under it (the panel was shown without an adapter): the scan
    // page, with a survey.
    if (!AnyPageVisible()) {
        ShowPage(kPanelScanPage);
        Rescan_Timer.SetEnabled(true);
    }
}

void TTuvKB_LCD_Form::AdapterReturned() {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    // The page the user was on shows through again, with what was typed;
    // only the scan page needs the air surveyed anew.
    const bool userPage = !ui.Message_Panel->isHidden() || !ui.Security_Panel->isHidden() ||
                          !ui.Manual_Panel->isHidden();
    if (!userPage) {
        ShowPage(kPanelScanPage);
        return;
    }
    HideNoCardPage();
    update();
}

// Re-checked on every tick, with the device-manager case first, the BIOS case second and the
// adapter's return last.
void TTuvKB_LCD_Form::LCD_No_Card_TimerTimer() {
    if (AdapterDisabledInDeviceManager != 0)
        ShowNoCardText(kNoCardDeviceManager);
    else if (AdapterMissing != 0)
        ShowNoCardText(kNoCardBios);
    else
        HideNoCardPage();
    repaint();
}

void TTuvKB_LCD_Form::Rescan_TimerTimer() {
    // The timer disables itself, so each arming gives one survey; the busy flag stops a survey
    // that has already started from being entered twice.
    if (RescanTimerBusy != 0)
        return;
    RescanTimerBusy = 1;
    Rescan_Timer.SetEnabled(false);
    ScanNetworks();
    RescanTimerBusy = 0;
}

void TTuvKB_LCD_Form::NoCard_Cancel_1Click() {
    close();
}

// ---- message page ---------------------------------------------------------------------------

void TTuvKB_LCD_Form::BusyLayout() {
    // Busy look: the status text cycles through StringShow, only Cancel shows, and the four
    // Reconnect controls hide.
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    ui.MSG_Status_String->setText(qz::FromLatin1(PanelStatusText));
    ui.MSG_Status_String->show();
    ui.MSG_Status_String_Manual->hide();
    StringShow.SetEnabled(true);
    ui.MSG_Cancel_1->show();
    ui.MSG_Cancel_1_Label->show();
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.ReConnect_Btn, ui.ReConnect_Btn_Label,
                                         ui.ReConnect_Cancel_Btn, ui.ReConnect_Cancel_Btn_Label}) {
        w->hide();
    }
    ShowPage(kPanelMessagePage);
}

// Failure look: the cycling stops, Reconnect and its Cancel show in place of the plain Cancel, and
// the text is fixed.
void TTuvKB_LCD_Form::FailureLayout(const std::string& text) {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    StringShow.SetEnabled(false);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.ReConnect_Btn, ui.ReConnect_Btn_Label,
                                         ui.ReConnect_Cancel_Btn, ui.ReConnect_Cancel_Btn_Label}) {
        w->show();
    }
    ui.MSG_Cancel_1->hide();
    ui.MSG_Cancel_1_Label->hide();
    ui.MSG_Status_String->setText(qz::FromLatin1(text));
    ui.MSG_Status_String->show();
    ui.MSG_Status_String_Manual->hide();
    ShowPage(kPanelMessagePage);
}

void TTuvKB_LCD_Form::ManualFailureLayout() {
    // The same failure look, but the manual page's failure text goes into the plain-text box in
    // place of the one-line status.
    FailureLayout(kUnableText);
    m_ui->MSG_Status_String->hide();
    m_ui->MSG_Status_String_Manual->show();
    m_ui->MSG_Status_String_Manual->appendPlainText(QString::fromLatin1(kManualFailureText));
}

void TTuvKB_LCD_Form::StringShowTimer() {
    // Each tick replaces the shown text with NextStatusText of the last one.
    PanelStatusText = NextStatusText(PanelStatusText);
    m_ui->MSG_Status_String->setText(qz::FromLatin1(PanelStatusText));
}

void TTuvKB_LCD_Form::LogSequenceEnd(const char* name, const char* how) {
    Log(std::string("sequence ") + name + " ends: " + how);
}

// Stopped leaves the page as whoever stopped the sequence set it. Success stops the cycling and
// closes the panel. Failure uses the manual layout only for the manual page.
void TTuvKB_LCD_Form::FinishSequence(const char* name, PanelWaitEnd end, bool manual) {
    switch (end) {
        case PanelWaitEnd::kStopped:
            LogSequenceEnd(name, "stopped");
            return;
        case PanelWaitEnd::kSuccess:
            StringShow.SetEnabled(false);
            LogSequenceEnd(name, "connected");
            close();
            return;
        case PanelWaitEnd::kFailure:
            if (manual)
                ManualFailureLayout();
            else
                FailureLayout(kUnableText);
            LogSequenceEnd(name, "failed");
            return;
    }
}

bool TTuvKB_LCD_Form::RefusedUnderZeroConfig(const char* name) {
    // While zero configuration is active, every connect road ends here on the failure page before
    // it starts a sequence.
    if (ZeroConfigActive == 0)
        return false;
    FailureLayout(kZeroConfigText);
    LogSequenceEnd(name, "refused under zero configuration");
    return true;
}

// The dialog builds, stores and applies the profile; the attempt notes what
// it did to the store. A refusal ends the sequence with its text. The store
// pumps messages: a Cancel handled there found nothing stored yet, so what
// the store and apply did is taken back here.
bool TTuvKB_LCD_Form::BuildAndNote(const char* name, int sequence, TProperties_Page* dialog) {
    BeginPanelAttempt(PanelConnectSsid);
    // A copy taken before the build: a Cancel run while the store pumps messages may undo the
    // record. Restoring it lets this attempt's store be noted and then taken back.
    const TPanelAttempt attempt = PanelAttempt;
    std::string refusal;
    ProfileStoreOutcome outcome;
    // A null dialog counts as not stored; an empty refusal is shown as kUnableText.
    const bool stored = dialog != nullptr && dialog->BuildProfileFromForm(&refusal, &outcome);
    if (PanelCancelRequested) {
        if (stored) {
            PanelAttempt = attempt;
            NotePanelProfileStored(outcome);
            UndoPanelAttempt();
            QZ_Disassociate();
        }
        LogSequenceEnd(name, "stopped");
        return false;
    }
    // The cancel check comes first, so a cancelled attempt is undone even when a newer sequence
    // has also begun.
    if (!PanelSequenceGoesOn(sequence)) {
        // Superseded: the attempt record is the newer sequence's now.
        LogSequenceEnd(name, "stopped");
        return false;
    }
    if (!stored) {
        FailureLayout(refusal.empty() ? kUnableText : refusal);
        LogSequenceEnd(name, ("refused: " + (refusal.empty() ? kUnableText : refusal)).c_str());
        return false;
    }
    NotePanelProfileStored(outcome);
    return true;
}

// ---- connect sequences ------------------------------------------------------------------------

void TTuvKB_LCD_Form::RowDblClick(int n) {
    // Selecting first makes the double-clicked row the one ConnectSelected reads. The check skips
    // the connect when the row was empty and an earlier selection still stands.
    SelectRow(n);
    // An empty row selects nothing: no connect of an earlier selection.
    if (PanelRowSelected != 0 && PanelSelectedRow == n - 1)
        ConnectSelected();
}

// Fills the shared ProfileView from the entry, even for an empty SSID, so the caller can still
// read its encryption for the manual page.
bool TTuvKB_LCD_Form::LookupSelectedNetwork(const TDisplayScanEntry& entry,
                                            TProperties_Page* dialog) {
    TProfileView& view = ProfileView;
    view.ssid = entry.ssid;
    view.encryption = entry.encryption;
    view.authentication = entry.authentication;
    view.networkType = entry.networkType;
    view.channel = entry.channel;
    if (view.ssid.empty())
        return false;
    // Each buffer binds as an array, so sizeof gives its full size and no earlier key reaches the
    // dialog.
    for (auto& buffer : view.keyBuffers)
        std::memset(buffer, 0, sizeof buffer);
    if (dialog != nullptr)
        dialog->LoadPropertiesFromView();
    return true;
}

void TTuvKB_LCD_Form::ConnectSelected() {
    // Nothing happens without a selected row; both the Connect pair and a double click reach here.
    if (PanelRowSelected == 0)
        return;
    if (RefusedUnderZeroConfig("connect"))
        return;
    // The selected row's own network, taken before the waits: a survey may
    // refill the table meanwhile.
    const TDisplayScanTable& t = DisplayScanTable;
    // Clamped so a stale page or row can never index past the kPanelEntries entries.
    const int index =
        std::clamp(t.currentPage * kPanelRows + PanelSelectedRow, 0, kPanelEntries - 1);
    const TDisplayScanEntry entry = t.entries[index];
    const int sequence = BeginPanelSequence();
    // Held for the whole sequence, including every early return below.
    const AutoLinkHold hold;
    PanelAttempt = TPanelAttempt{};
    QZ_Disassociate();
    PanelStatusText = kConnectingText;
    BusyLayout();
    // Three waits of 1000 each with the connecting text up. Any wait that returns false means a
    // cancel or a newer sequence, and this one ends quietly.
    for (int i = 0; i < 3; ++i) {
        if (!PanelSequenceWait(sequence, 1000)) {
            LogSequenceEnd("connect", "stopped");
            return;
        }
    }
    TProperties_Page* const dialog = HiddenPropertiesPage();
    if (!LookupSelectedNetwork(entry, dialog)) {
        OpenManualForHiddenNetwork(ProfileView.encryption);
        LogSequenceEnd("connect", "manual page for a hidden network");
        return;
    }
    PanelConnectSsid = ProfileView.ssid;
    // A stored profile for the SSID is applied as it is, with no build, and the wait runs on the
    // default plan.
    if (ConnectStoredProfileBySsid(PanelConnectSsid)) {
        FinishSequence("connect", RunPanelWait(sequence, {}));
        return;
    }
    const std::string& encryption = ProfileView.encryption;
    // An open network needs no key: the dialog builds a profile straight away.
    if (encryption == "None") {
        if (!BuildAndNote("connect", sequence, dialog))
            return;
        FinishSequence("connect", RunPanelWait(sequence, {}));
        return;
    }
    // Such networks are refused here rather than taking a key on the key page.
    if (Needs8021xLogin(ProfileView.authentication)) {
        FailureLayout(k8021xText);
        LogSequenceEnd("connect", "needs an 802.1x login");
        return;
    }
    // WEP keeps the passphrase option; other keyed networks get the key page without it.
    PreparePassphraseGroup(encryption == "WEP");
    ShowKeyPageOver();
    LogSequenceEnd("connect", "key page");
}

void TTuvKB_LCD_Form::PreparePassphraseGroup(bool wep) {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    // The passphrase tick appears only for WEP. The edit stays hidden until the tick is clicked,
    // and the box starts unticked.
    ui.Passphrase_check_1->setVisible(wep);
    ui.Passphrase_Label->setVisible(wep);
    ui.Passphrase_Edit->hide();
    ui.Passphrase_Disable->setVisible(wep);
    ClearPassphraseBox();
    LoadPicture(ui.Advance_Btn, "b3_n.png");
}

void TTuvKB_LCD_Form::ShowKeyPageOver() {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    // All three edits are emptied each time, so no key from an earlier road shows.
    ui.Key_Edit->clear();
    ui.Key_Edit_Confirm->clear();
    ui.Passphrase_Edit->clear();
    ui.Security_Panel->move(0, 0);
    ui.Key_Wrong_Msg_1->hide();
    ui.Key_Wrong_Msg_2->hide();
    // Over the message page, which stays visible beneath; under the manual
    // page when that shows.
    ui.Security_Panel->show();
    Log("page 2 over the others");
}

void TTuvKB_LCD_Form::OpenManualForHiddenNetwork(const std::string& encryption) {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    // 0 makes the manual page's Cancel go back to the scan page rather than the key page.
    ManualFromAdvanced = 0;
    ui.Manual_Wrong_Msg->hide();
    ShowPage(kPanelManualPage);
    ui.Manual_SSID->clear();
    ui.Manual_Key->clear();
    ui.Manual_KeyConfrim->clear();
    // An open hidden network gets the same reset as the Manual button.
    if (encryption == "None") {
        ui.Manual_Auth->setCurrentIndex(0);
        RefillManualEncryption({"None", "WEP"}, 0);
        SetManualKeyFields(false);
        SetPassphraseGroup(false);
        ui.Net_Key_Disable->hide();
        ui.Net_Key_Confirm_Disable->hide();
        ClearPassphraseBox();
        return;
    }
    if (encryption == "WEP") {
        // The authentication that offers these two: a WPA choice left from
        // an earlier road would store a WPA profile for a WEP network.
        ui.Manual_Auth->setCurrentIndex(0);
        RefillManualEncryption({"None", "WEP"}, 1);
        PreparePassphraseGroup(true);
    } else {
        // WPA picks authentication item 2 with TKIP; any other keyed encryption picks item 3 with
        // AES.
        ui.Manual_Auth->setCurrentIndex(encryption == "WPA" ? 2 : 3);
        RefillManualEncryption({"TKIP", "AES"}, encryption == "WPA" ? 0 : 1);
        PreparePassphraseGroup(false);
    }
    // The key is typed here: the edits show, uncovered, whatever an earlier
    // road left hidden (the passphrase box was just cleared).
    SetManualKeyFields(true);
    ui.Net_Key_Disable->hide();
    ui.Net_Key_Confirm_Disable->hide();
    ShowKeyPageOver();
}

void TTuvKB_LCD_Form::MSG_Cancel_1Click() {
    // The flag is set before the pause, so a sequence still inside the store sees it in
    // BuildAndNote once the store returns.
    PanelCancelRequested = true;
    WaitPumpingMessages(200);
    // The attempt is undone and the link dropped before the scan page and a new survey come back.
    UndoPanelAttempt();
    QZ_Disassociate();
    ShowPage(kPanelScanPage);
    StringShow.SetEnabled(false);
    ClearScanRows();
    Rescan_Timer.SetEnabled(true);
}

// The label over the Cancel picture cancels as the picture does.
void TTuvKB_LCD_Form::MSG_Cancel_1_LabelClick() {
    MSG_Cancel_1Click();
}

void TTuvKB_LCD_Form::ReConnect_BtnClick() {
    if (RefusedUnderZeroConfig("reconnect"))
        return;
    const int sequence = BeginPanelSequence();
    const AutoLinkHold hold;
    // Only the attempt's own profile is reapplied; the busy look shows only in that case.
    if (PanelProfileStored(PanelConnectSsid)) {
        PanelStatusText = kConnectingText;
        BusyLayout();
        ReconnectStoredProfile(PanelConnectSsid);
    } else {
        // Removed meanwhile: the failure page stays, but the wait runs; a
        // link made by other means still closes the panel. Another profile
        // of that network is not the one the attempt linked.
        Log("reconnect: the attempt's profile for " + PanelConnectSsid +
            " is no longer stored; the wait runs without an apply");
    }
    // Reapply at step 50 without the shared-key switch; a failure shows the ordinary failure
    // layout.
    PanelWaitPlan plan;
    plan.reapplyAt50 = true;
    plan.sharedKeyAt50 = false;
    FinishSequence("reconnect", RunPanelWait(sequence, plan));
}

void TTuvKB_LCD_Form::ReConnect_Cancel_BtnClick() {
    // A Reconnect without a stored profile waits beneath this page: giving
    // up ends that wait too.
    PanelCancelRequested = true;
    UndoPanelAttempt();
    QZ_Disassociate();
    ShowPage(kPanelScanPage);
    StringShow.SetEnabled(false);
    ClearScanRows();
    Rescan_Timer.SetEnabled(true);
}

// ---- key page
// ------------------------------------------------------------------------------------

void TTuvKB_LCD_Form::FillWepKey(TProperties_Page* dialog, const std::string& key) {
    // WepKeyFormFor takes the key length and chooses the length item and whether the key is ASCII
    // or hex. The key always goes into key 1.
    const WepKeyForm form = WepKeyFormFor(key.size());
    Dialog<QComboBox>(dialog, "Key_Index")->setCurrentIndex(0);
    Dialog<QComboBox>(dialog, "Key_Length")->setCurrentIndex(form.lengthItem);
    // One box checked unchecks the other.
    Dialog<QCheckBox>(dialog, form.ascii ? "Ascii_Check" : "Hex_Check")->setChecked(true);
    Dialog<QLineEdit>(dialog, "Net_Key_1")->setText(qz::FromLatin1(key));
}

void TTuvKB_LCD_Form::FillPassphrase(TProperties_Page* dialog) {
    Dialog<QComboBox>(dialog, "Key_Index")->setCurrentIndex(0);
    Dialog<QComboBox>(dialog, "Key_Length")->setCurrentIndex(0);
    // The buffer is zeroed and takes at most 99 characters, so it stays terminated; a
    // 120-character passphrase is cut to 99.
    char buffer[100] = {};
    // Checked as typed by the page's OK.
    const std::string passphrase = Typed(m_ui->Passphrase_Edit).value_or("");
    std::memcpy(buffer, passphrase.data(), std::min<std::size_t>(passphrase.size(), 99));
    // An empty passphrase leaves the four key fields as they were; index and length are already
    // set.
    if (buffer[0] == '\0')
        return;
    unsigned char keys[4][16] = {};
    QZ_Passphrase64(buffer, &keys[0][0]);
    const char* const names[] = {"Net_Key_1", "Net_Key_2", "Net_Key_3", "Net_Key_4"};
    for (int i = 0; i < 4; ++i) {
        // Only the first five of each key's sixteen bytes are written, as ten hex characters; the
        // eleventh char keeps the text terminated.
        char hex[11] = {};
        BytesToHex(keys[i], 5, hex, 10, 0);
        Dialog<QLineEdit>(dialog, names[i])->setText(QString::fromLatin1(hex));
    }
}

void TTuvKB_LCD_Form::FillWpaKey(TProperties_Page* dialog, const std::string& key) {
    // Item 1 for AES, item 0 for anything else.
    Dialog<QComboBox>(dialog, "Encryption")
        ->setCurrentIndex(ProfileView.encryption == "AES" ? 1 : 0);
    Dialog<QLineEdit>(dialog, "Net_Key_1")->setText(qz::FromLatin1(key));
}

void TTuvKB_LCD_Form::Sec_Panel_OK_ImgClick() {
    // Needs the program's properties dialog; without it HiddenPropertiesPage would give null, and
    // this handler loads that page unchecked.
    if (Properties_Page == nullptr || RefusedUnderZeroConfig("key page"))
        return;
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    const int sequence = BeginPanelSequence();
    const AutoLinkHold hold;
    PanelAttempt = TPanelAttempt{};
    PanelStatusText = kCheckingKeyText;
    BusyLayout();
    // Two waits under the checking text before the key is judged.
    for (int i = 0; i < 2; ++i) {
        if (!PanelSequenceWait(sequence, 1000))
            return LogSequenceEnd("key page", "stopped");
    }
    const bool wep = ProfileView.encryption == "WEP";
    const bool ticked = ui.Passphrase_check->isChecked();
    const auto typedKey = Typed(ui.Key_Edit), typedConfirm = Typed(ui.Key_Edit_Confirm);
    const auto typedPassphrase = Typed(ui.Passphrase_Edit);
    // For WEP with the tick, only the passphrase must be Latin-1; otherwise both key and confirm
    // must be.
    const bool holdable = wep && ticked ? typedPassphrase.has_value() : typedKey && typedConfirm;
    const std::string key = typedKey.value_or("");
    if (!holdable || !KeyPageKeyAccepted(key, typedConfirm.value_or(""), wep, ticked,
                                         typedPassphrase.value_or(""))) {
        StringShow.SetEnabled(false);
        ShowPage(kPanelKeyPage);
        ui.Key_Wrong_Msg_1->show();
        ui.Key_Wrong_Msg_2->show();
        // A key with characters beyond Latin-1 stays for the user to
        // correct; one of the wrong length or form is emptied.
        if (holdable) {
            ui.Key_Edit->clear();
            ui.Key_Edit_Confirm->clear();
        }
        return LogSequenceEnd("key page", "key refused");
    }
    StringShow.SetEnabled(false);
    PanelStatusText = kConnectingText;
    BusyLayout();
    // Two more waits under the connecting text before the profile is built.
    for (int i = 0; i < 2; ++i) {
        if (!PanelSequenceWait(sequence, 1000))
            return LogSequenceEnd("key page", "stopped");
    }
    PanelConnectSsid = ProfileView.ssid;
    TProperties_Page* const dialog = HiddenPropertiesPage();
    dialog->LoadPropertiesFromView();
    // Both key inputs get the key even when the passphrase route fills the four WEP keys.
    Dialog<QLineEdit>(dialog, "Key_Input")->setText(qz::FromLatin1(key));
    Dialog<QLineEdit>(dialog, "Key_Input_Confirm")->setText(qz::FromLatin1(key));
    if (wep && ticked) {
        FillPassphrase(dialog);
    } else if (wep) {
        FillWepKey(dialog, key);
        // The typed-key WEP route also sets authentication item 0 and encryption item 1 in the
        // dialog.
        Dialog<QComboBox>(dialog, "Authentication")->setCurrentIndex(0);
        Dialog<QComboBox>(dialog, "Encryption")->setCurrentIndex(1);
    } else {
        FillWpaKey(dialog, key);
    }
    if (!BuildAndNote("key page", sequence, dialog))
        return;
    // The key page's plan: reapply and the shared-key switch at step 50, and a link at step 150
    // counts as success.
    PanelWaitPlan plan;
    plan.reapplyAt50 = true;
    plan.sharedKeyAt50 = true;
    plan.linkAt150Succeeds = true;
    FinishSequence("key page", RunPanelWait(sequence, plan));
}

void TTuvKB_LCD_Form::Sec_Panel_Cancel_ImgClick() {
    // The sequence is not undone here; the flag ends it, and the scan page returns with a new
    // survey.
    PanelCancelRequested = true;
    StringShow.SetEnabled(false);
    ShowPage(kPanelScanPage);
    ClearScanRows();
    Rescan_Timer.SetEnabled(true);
}

// ---- manual page
// ----------------------------------------------------------------------------------

void TTuvKB_LCD_Form::SetManualKeyFields(bool visible) {
    // The key and confirm edits and their labels show or hide together.
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.Manual_Key_Label, ui.Manual_Key, ui.Manual_KeyConfrim,
                                         ui.Manual_KeyConfirm_Label}) {
        w->setVisible(visible);
    }
}

void TTuvKB_LCD_Form::SetPassphraseGroup(bool visible) {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    // The whole passphrase group, edit included, shows or hides together.
    for (QWidget* w : std::initializer_list<QWidget*>{ui.Passphrase_check_1, ui.Passphrase_Edit,
                                                      ui.Passphrase_Disable, ui.Passphrase_Label}) {
        w->setVisible(visible);
    }
}

void TTuvKB_LCD_Form::ClearPassphraseBox() {
    // The hidden check box holds the state, and Passphrase_check_1 only shows it; both are reset
    // together.
    m_ui->Passphrase_check->setChecked(false);
    LoadPicture(m_ui->Passphrase_check_1, "square.bmp");
}

// Filled without an activated signal, so UpdateManualEncryptionControls does not run from here.
void TTuvKB_LCD_Form::RefillManualEncryption(const std::vector<std::string>& items, int chosen) {
    QComboBox* box = m_ui->Manual_Encryption;
    box->clear();
    for (const std::string& item : items)
        box->addItem(qz::FromLatin1(item));
    box->setCurrentIndex(chosen);
}

void TTuvKB_LCD_Form::Manual_BtnClick() {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    // The cancel flag is cleared, so a sequence started from this page is not taken as cancelled.
    PanelCancelRequested = false;
    ManualFromAdvanced = 0;
    ui.Manual_Wrong_Msg->hide();
    ShowPage(kPanelManualPage);
    ui.Manual_SSID->clear();
    ui.Manual_Key->clear();
    ui.Manual_KeyConfrim->clear();
    ui.Manual_Auth->setCurrentIndex(0);
    RefillManualEncryption({"None", "WEP"}, 0);
    SetManualKeyFields(false);
    SetPassphraseGroup(false);
    ui.Net_Key_Disable->hide();
    ui.Net_Key_Confirm_Disable->hide();
    ClearPassphraseBox();
}

void TTuvKB_LCD_Form::Advance_BtnClick() {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    PanelCancelRequested = false;
    // 1 makes the manual page's Cancel go back to the key page.
    ManualFromAdvanced = 1;
    ui.Manual_Wrong_Msg->hide();
    ui.Manual_SSID->setText(qz::FromLatin1(ProfileView.ssid));
    ui.Manual_Key->clear();
    ui.Manual_KeyConfrim->clear();
    ui.Manual_Auth->setCurrentIndex(
        ManualAuthItemFor(ProfileView.authentication, ProfileView.encryption));
    // Authentication first, since it refills the encryption list that the encryption update then
    // reads.
    UpdateManualAuthControls();
    UpdateManualEncryptionControls();
    ShowPage(kPanelManualPage);
}

void TTuvKB_LCD_Form::Manual_AuthSelect() {
    UpdateManualAuthControls();
}

void TTuvKB_LCD_Form::Manual_EncryptionSelect() {
    UpdateManualEncryptionControls();
}

void TTuvKB_LCD_Form::UpdateManualAuthControls() {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    // ManualAuthLayoutFor decides, from the chosen authentication, the encryption items, which
    // item is chosen and which key controls show.
    const ManualAuthLayout layout = ManualAuthLayoutFor(ui.Manual_Auth->currentIndex());
    RefillManualEncryption(layout.encryptions, layout.chosen);
    SetManualKeyFields(layout.keyFields);
    // The passphrase group is hidden first; when the layout wants it, the tick, cover and label
    // return, but the edit stays hidden.
    SetPassphraseGroup(false);
    if (layout.passphraseGroup) {
        ui.Passphrase_check_1->show();
        ui.Passphrase_Disable->show();
        ui.Passphrase_Label->show();
    }
    if (layout.resetKeyIndex)
        ui.Manual_KeyIndex->setCurrentIndex(0);
}

void TTuvKB_LCD_Form::UpdateManualEncryptionControls() {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    const std::string encryption = Text(ui.Manual_Encryption);
    // With "None" the key index and key fields hide; any other item shows the key fields.
    if (encryption == "None") {
        ui.Manual_KeyIndex->hide();
        SetManualKeyFields(false);
    } else {
        SetManualKeyFields(true);
    }
    // WEP also resets the key index and brings the passphrase option back unticked.
    if (encryption == "WEP") {
        ui.Manual_KeyIndex->setCurrentIndex(0);
        ui.Passphrase_check_1->show();
        ui.Passphrase_Edit->hide();
        ui.Passphrase_Disable->show();
        ui.Passphrase_Label->show();
        ClearPassphraseBox();
    }
}

void TTuvKB_LCD_Form::Passphrase_check_1Click() {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    // The state is read before it flips. Ticked means this click unticks: the key edits return,
    // the passphrase edit hides and the empty square shows. Unticked means the reverse, with the
    // check picture.
    const bool ticked = ui.Passphrase_check->isChecked();
    ui.Manual_Key->setVisible(ticked);
    ui.Manual_KeyConfrim->setVisible(ticked);
    ui.Net_Key_Disable->setVisible(!ticked);
    ui.Net_Key_Confirm_Disable->setVisible(!ticked);
    ui.Passphrase_Disable->setVisible(ticked);
    ui.Passphrase_Edit->setVisible(!ticked);
    LoadPicture(ui.Passphrase_check_1, ticked ? "square.bmp" : "check.bmp");
    ui.Passphrase_check->setChecked(!ticked);
}

void TTuvKB_LCD_Form::Manual_CancelClick() {
    // When reached from the key page, Cancel returns there with its sequence and typed key
    // untouched.
    if (ManualFromAdvanced != 0) {
        ShowPage(kPanelKeyPage);
        return;
    }
    PanelCancelRequested = true;
    StringShow.SetEnabled(false);
    ShowPage(kPanelScanPage);
    ClearScanRows();
    Rescan_Timer.SetEnabled(true);
}

void TTuvKB_LCD_Form::Manual_OKClick() {
    Ui::TTuvKB_LCD_Form& ui = *m_ui;
    const auto typedSsid = Typed(ui.Manual_SSID), typedKey = Typed(ui.Manual_Key);
    const auto typedConfirm = Typed(ui.Manual_KeyConfrim);
    const auto typedPassphrase = Typed(ui.Passphrase_Edit);
    const std::string ssid = typedSsid.value_or("");
    const std::string encryptionItem = Text(ui.Manual_Encryption);
    const bool ticked = ui.Passphrase_check->isChecked();
    const std::string key = typedKey.value_or("");
    // What was typed beyond Latin-1 is refused as its field and stays for
    // correction.
    const bool passphraseUsed = encryptionItem == "WEP" && ticked;
    ManualCheck check = ManualCheck::kAccepted;
    if (!typedSsid) {
        check = ManualCheck::kWrongSsid;
    } else if (encryptionItem != "None" &&
               (passphraseUsed ? !typedPassphrase : !typedKey || !typedConfirm)) {
        check = ManualCheck::kWrongKey;
    } else {
        check = CheckManualInput(ssid, encryptionItem, ticked, typedPassphrase.value_or(""), key,
                                 typedConfirm.value_or(""));
    }
    if (check != ManualCheck::kAccepted) {
        // Only a key of the wrong form is emptied; other refusals keep what was typed and show the
        // message.
        if (check == ManualCheck::kWrongKeyEmptied) {
            StringShow.SetEnabled(false);
            ShowPage(kPanelManualPage);
            ui.Manual_Key->clear();
            ui.Manual_KeyConfrim->clear();
        }
        ui.Manual_Wrong_Msg->setText(check == ManualCheck::kWrongSsid ? kManualWrongSsidText
                                                                      : kManualWrongKeyText);
        ui.Manual_Wrong_Msg->show();
        return;
    }
    // Checked only after the input passes, so bad input is reported even under zero configuration.
    if (Properties_Page == nullptr || RefusedUnderZeroConfig("manual page"))
        return;
    const int sequence = BeginPanelSequence();
    const AutoLinkHold hold;
    PanelAttempt = TPanelAttempt{};
    QZ_Disassociate();
    PanelStatusText = kConnectingText;
    BusyLayout();
    for (int i = 0; i < 3; ++i) {
        if (!PanelSequenceWait(sequence, 1000))
            return LogSequenceEnd("manual page", "stopped");
    }
    TProfileView& view = ProfileView;
    // The view starts from fixed defaults (channel "1", key index 1, open and unencrypted). The
    // SSID and the texts from the two combo boxes then replace the defaults.
    view.Clear();
    view.channel = "1";
    view.keyIndex = 1;
    view.authentication = "Open System";
    view.encryption = "None";
    // Marks the view as a new profile for the dialog. The SSID field is enabled, since a manual
    // profile names its own network.
    NewProfileFromView = 1;
    TProperties_Page* const dialog = HiddenPropertiesPage();
    Dialog<QLineEdit>(dialog, "net_ssid")->setEnabled(true);
    view.name = ssid;
    view.ssid = ssid;
    const ManualProfileTexts texts = ManualTextsFor(Text(ui.Manual_Auth), encryptionItem);
    view.authentication = texts.authentication;
    view.encryption = texts.encryption;
    dialog->LoadPropertiesFromView();
    PanelConnectSsid = ssid;
    // Key fields are filled only for keyed encryption: WEP by passphrase or key, anything else as
    // a WPA key.
    if (encryptionItem != "None") {
        Dialog<QLineEdit>(dialog, "Key_Input")->setText(qz::FromLatin1(key));
        Dialog<QLineEdit>(dialog, "Key_Input_Confirm")->setText(qz::FromLatin1(key));
        if (encryptionItem == "WEP" && ticked)
            FillPassphrase(dialog);
        else if (encryptionItem == "WEP")
            FillWepKey(dialog, key);
        else
            FillWpaKey(dialog, key);
    }
    if (!BuildAndNote("manual page", sequence, dialog))
        return;
    // Only a link at step 150 counts, without the reapply. The manual flag makes a failure show
    // the manual failure text.
    PanelWaitPlan plan;
    plan.linkAt150Succeeds = true;
    FinishSequence("manual page", RunPanelWait(sequence, plan), true);
}
