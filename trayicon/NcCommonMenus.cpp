// Owner-drawn gradient menus: the menu controller and the menu-prefix setting.
#include <QImage>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/framework/imagelist.h"
#include "platform/framework/menus.h"
#include "platform/framework/valuereader.h"
#include "platform/graphics/bitmap.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii.h"
#include "trayicon/NcCommon.h"
#include "trayicon/NcGrafx.h"
#include "trayicon/NcThemeSrv.h"

using qz::MenuItem;
using qz::TCanvas;
using qz::TRect;

namespace {

// The platform's menu check mark and radio bullet, 16 x 16.
constexpr int kGlyphCell = 16;
// Each string is one row of the pattern, and every row has the same length as the first. DrawGlyph
// sets a pixel for each '#' and leaves every other character's pixel as it is.
constexpr std::array<const char*, 7> kCheckMark = {
    "......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#....",
};
constexpr std::array<const char*, 6> kBullet = {
    "..##..", ".####.", "######", "######", ".####.", "..##..",
};

// Centres an N-row pattern in a kGlyphCell square whose top-left is the cell's corner. The width
// is taken from the first row. For the 7-row check mark, left = cell.Left + (16 - 7) / 2 =
// cell.Left + 4, and top works the same way.
template <std::size_t N>
void DrawGlyph(TCanvas& canvas, const TRect& cell, const std::array<const char*, N>& rows) {
    const int width = static_cast<int>(std::char_traits<char>::length(rows[0]));
    const int height = static_cast<int>(N);
    const int left = cell.Left + (kGlyphCell - width) / 2;
    const int top = cell.Top + (kGlyphCell - height) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only '#' pixels are painted black. The rest keep whatever is under them, which is
            // the white fill when DrawFrameControl is the caller.
            if (rows[static_cast<std::size_t>(y)][x] == '#')
                canvas.SetPixel(left + x, top + y, qz::clBlack);
        }
    }
}

// Packs red into the low byte, green into bits 8 to 15 and blue into bits 16 to 23, and drops
// alpha. For example, qRgb(255, 128, 0) becomes 0x0080FF.
TColor ToColor(QRgb rgb) {
    return static_cast<TColor>(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

// An image list's picture on a canvas; greyed, the classic emboss: the
// picture's shape in highlight one pixel down and right, then in shadow.
void DrawListImage(TCanvas& canvas, const qz::ImageList& images, int index, int x, int y,
                   bool enabled) {
    // The image is converted to ARGB32 so that pixel() and qAlpha read alpha the same way whatever
    // format the list stores.
    const QImage image = images.Image(index).convertToFormat(QImage::Format_ARGB32);
    // A pixel counts only at alpha 128 or more. Fainter pixels are skipped outright and are never
    // blended.
    auto opaque = [&image](int u, int v) { return qAlpha(image.pixel(u, v)) >= 128; };
    for (int v = 0; v < image.height(); ++v) {
        for (int u = 0; u < image.width(); ++u) {
            if (!opaque(u, v))
                continue;
            // In the greyed case this first pass lays down only the highlight copy, shifted one
            // pixel down and right. The second pass paints the shadow at the unshifted spot over
            // it, so the highlight survives only where the shifted shape sticks out.
            if (enabled)
                canvas.SetPixel(x + u, y + v, ToColor(image.pixel(u, v)));
            else
                canvas.SetPixel(x + u + 1, y + v + 1, COLOR_BTNHIGHLIGHT);
        }
    }
    // An enabled picture is finished after the single colour pass.
    if (enabled)
        return;
    for (int v = 0; v < image.height(); ++v) {
        for (int u = 0; u < image.width(); ++u) {
            if (opaque(u, v))
                canvas.SetPixel(x + u, y + v, COLOR_BTNSHADOW);
        }
    }
}

// An image is shown only for an index the list has.
bool ShowsImage(const MenuItem* item) {
    // Both the list and an index within [0, Count) are required. A negative index or one past the
    // end shows no image, and the check glyph is drawn instead.
    const qz::ImageList* images = item->GetImageList();
    return images != nullptr && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count();
}

void SolidFill(TCanvas& canvas, const TRect& rect, TColor color) {
    canvas.Brush.Style = qz::bsSolid;
    canvas.Brush.Color = color;
    canvas.FillRect(rect);
}

}  // namespace

// Handles only DFC_MENU with a check or bullet part, taken from the low byte of state. For
// anything else it returns false without touching the canvas. On success the whole rect is filled
// white and the glyph is drawn centred in black.
bool DrawFrameControl(TCanvas& canvas, const TRect& rect, std::uint32_t type, std::uint32_t state) {
    const std::uint32_t part = state & 0xFF;
    if (type != DFC_MENU || (part != DFCS_MENUCHECK && part != DFCS_MENUBULLET))
        return false;
    canvas.Brush.Style = qz::bsSolid;
    canvas.Brush.Color = qz::clWhite;
    canvas.FillRect(rect);
    const TRect cell = CenterRect(rect, kGlyphCell, kGlyphCell);
    if (part == DFCS_MENUBULLET)
        DrawGlyph(canvas, cell, kBullet);
    else
        DrawGlyph(canvas, cell, kCheckMark);
    return true;
}

// At design time the controller sends itself an Insert. Notification turns that into SetupMenus,
// so the owner's menus become owner-drawn as soon as the controller is added.
TNcMenuController::TNcMenuController(QObject* owner) : qz::Component(owner) {
    if (Designing())
        Notification(this, qz::Operation::Insert);
}

TNcMenuController::~TNcMenuController() {
    // Always, not only at run time: a handler left behind would call into
    // a controller that is gone.
    CleanupMenuItems();
    // CleanupMenuItems has already erased every entry, so this clear only guards against anything
    // left over.
    items_.clear();
    Destroying();
}

void TNcMenuController::SetupMenus() {
    // Design-time setup only switches each Menu owned by the same owner to OwnerDraw. No item gets
    // handlers here.
    for (qz::Component* c : qz::Component::ComponentsOf(Owner())) {
        if (auto* menu = dynamic_cast<qz::Menu*>(c))
            menu->OwnerDraw = true;
    }
}

void TNcMenuController::SetupMenuItems() {
    // Run-time setup hooks every MenuItem that shares this controller's owner.
    for (qz::Component* c : qz::Component::ComponentsOf(Owner())) {
        if (auto* item = dynamic_cast<MenuItem*>(c))
            SetupMenuItem(item);
    }
}

void TNcMenuController::SetupMenuItem(MenuItem* item) {
    // Only items with no OnAdvancedDrawItem are hooked. This leaves handlers set elsewhere alone,
    // and it stops an item that is already hooked from being pushed into items_ a second time.
    if (item == nullptr || item->OnAdvancedDrawItem)
        return;
    // Both handlers capture this. CleanupMenuItem clears them again before the controller goes
    // away.
    item->OnAdvancedDrawItem = [this](MenuItem* sender, TCanvas& canvas, const TRect& rect,
                                      std::uint32_t state) {
        AdvancedDrawItemHandler(sender, canvas, rect, state);
    };
    item->OnMeasureItem = [this](MenuItem* sender, TCanvas& canvas, int& width, int& height) {
        MeasureItemHandler(sender, canvas, width, height);
    };
    // Asks to be told when the item is destroyed; Notification then calls CleanupMenuItem for it.
    FreeNotification(item);
    items_.push_back(item);
}

void TNcMenuController::CleanupMenuItem(MenuItem* item) {
    // Items not in items_ are ignored, so handlers this controller never set are never cleared.
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end())
        return;
    item->OnAdvancedDrawItem = nullptr;
    item->OnMeasureItem = nullptr;
    items_.erase(it);
    RemoveFreeNotification(item);
}

void TNcMenuController::CleanupMenuItems() {
    // Iterates over a copy because CleanupMenuItem erases from items_. Items are released newest
    // first.
    const std::vector<MenuItem*> items = items_;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        CleanupMenuItem(*it);
}

void TNcMenuController::AdvancedDrawItemHandler(MenuItem* sender, TCanvas& canvas,
                                                const TRect& rect, std::uint32_t state) {
    PaintMenuItem(sender, canvas, rect, state);
}

void TNcMenuController::MeasureItemHandler(MenuItem* sender, TCanvas& canvas, int& width,
                                           int& height) {
    MeasureMenuItem(sender, canvas, width, height);
}

// Separators ("-") are 3 pixels high. Items with an image list get the list's height plus 6, so
// 16-pixel images give 22. All other items get 22. Only drop-down items without an image list
// widen by 31; menu-bar items and items with a list keep the width they were given.
void TNcMenuController::MeasureMenuItem(MenuItem* item, TCanvas&, int& width, int& height) {
    const qz::ImageList* images = item->GetImageList();
    if (item->Caption() == "-")
        height = 3;
    else if (images != nullptr)
        height = images->Height() + 6;
    else
        height = 22;
    if (!item->IsMenuBarItem() && images == nullptr)
        width += 31;
}

void TNcMenuController::DrawCheckBox(MenuItem* item, TCanvas& canvas, const TRect& iconBar,
                                     bool selected, TColor frame, TColor selStart, TColor selStop) {
    // The box sits 1 pixel inside the icon bar on the left, top and bottom, and 3 pixels inside it
    // on the right.
    TRect box{iconBar.Left + 1, iconBar.Top + 1, iconBar.Right - 3, iconBar.Bottom - 1};
    const TRect inner = DrawBox(canvas, box, frame);
    // A selected item gets a solid fill 40 darker than selStop. Otherwise, with full colour, the
    // fill is a horizontal gradient from that darker shade to selStart; without full colour it is
    // plain selStop.
    if (selected)
        SolidFill(canvas, inner, DarkerColor(selStop, 40));
    else if (FullColorSupported)
        PaintGradient(canvas, inner, gdHorizontalEnd, DarkerColor(selStop, 40), selStart);
    else
        SolidFill(canvas, inner, selStop);
    // An item that shows an image keeps only the box, and the image is painted over it afterwards.
    // The check or bullet is drawn only when there is no image.
    if (ShowsImage(item))
        return;
    // The glyph is drawn into a 16 x 16 one-bit scratch bitmap, which then serves as both source
    // and mask for the masked copy below.
    qz::TBitmap glyph;
    glyph.SetPixelFormat(qz::pf1bit);
    glyph.SetSize(kGlyphCell, kGlyphCell);
    DrawFrameControl(glyph.Canvas(), qz::Rect(0, 0, kGlyphCell, kGlyphCell), DFC_MENU,
                     (item->RadioItem() ? DFCS_MENUBULLET : DFCS_MENUCHECK) | DFCS_FLAT);
    // A one-bit picture takes the font colour where it is black; its own
    // mask keeps the rest of the box.
    const TColor saved = canvas.Font.Color;
    canvas.Font.Color = COLOR_BTNTEXT;
    const TRect cell = CenterRect(iconBar, kGlyphCell, kGlyphCell);
    qz::StretchBltMasked(canvas, cell.Left, cell.Top, kGlyphCell, kGlyphCell, glyph.Canvas(), 0, 0,
                         kGlyphCell, kGlyphCell, glyph.Canvas(), 0, 0);
    // The caption drawn later in PaintMenuItem takes its colour from Font.Color, so the saved
    // colour must be put back.
    canvas.Font.Color = saved;
}

void TNcMenuController::PaintMenuItem(MenuItem* item, TCanvas& canvas, const TRect& rect,
                                      std::uint32_t state) {
    // The custom style takes the controller's own five colour properties. Any other style takes
    // its selection and icon-bar colours from the theme helpers.
    TColor frame = 0, selStart = 0, selStop = 0, barStart = 0, barStop = 0;
    if (GradientColorStyle == gcsCustom) {
        frame = SelectionFrameColor;
        selStart = SelectionColorStart;
        selStop = SelectionColorStop;
        barStart = IconBarColorStart;
        barStop = IconBarColorStop;
    } else {
        GetGradientSelectionColors(GradientColorStyle, frame, selStart, selStop);
        GetGradientPanelColors(GradientColorStyle, barStart, barStop);
    }
    const qz::ImageList* images = item->GetImageList();
    const bool onBar = item->IsMenuBarItem();
    TRect iconBar = rect;
    // The icon bar is the image width plus 8, or 24 pixels when there is no list. With 16-pixel
    // images it is 16 + 8 = 24 either way.
    iconBar.Right = images != nullptr ? rect.Left + images->Width() + 8 : rect.Left + 24;
    TRect text = rect;
    // Menu-bar items have no icon bar, so their text area is the whole rect.
    if (!onBar)
        text.Left = iconBar.Right;
    // The font colour is reset on every paint because an earlier disabled or inactive item may
    // have left it grey.
    canvas.Font.Color = MenuFontColor;

    auto selectionFill = [&](const TRect& area) {
        if (FullColorSupported)
            PaintGradient(canvas, area, gdHorizontalEnd, selStart, selStop);
        else
            SolidFill(canvas, area, selStop);
    };
    const bool selected = (state & qz::ODS_SELECTED) != 0;
    // The version may be absent, and every use below checks for that first.
    const auto version = qz::osinfo::QueryOsVersion();

    if (onBar) {
        // A selected or hot bar item is boxed 1 pixel inside its rect and selection-filled. Any
        // other bar item gets a flat fill: COLOR_MENUBAR with themes enabled, otherwise
        // COLOR_BTNFACE.
        if (selected || (state & qz::ODS_HOTLIGHT) != 0) {
            const TRect box{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
            selectionFill(DrawBox(canvas, box, frame));
        } else {
            SolidFill(canvas, text,
                      VisualStyles().GetThemesEnabled() ? COLOR_MENUBAR : COLOR_BTNFACE);
        }
        // True for major version above 4, or for major 4 with a non-zero minor.
        const bool win98Or2000 =
            version && (version->major > 4 || (version->major == 4 && version->minor > 0));
        if (win98Or2000 && (state & qz::ODS_INACTIVE) != 0)
            canvas.Font.Color = COLOR_GRAYTEXT;
    } else {
        // Only an enabled selected item is highlighted, across the whole rect including the icon
        // bar. A disabled selected item is painted like an unselected one.
        if (selected && item->Enabled()) {
            selectionFill(DrawBox(canvas, rect, frame));
            if (item->Checked())
                DrawCheckBox(item, canvas, iconBar, selected, frame, selStart, selStop);
        } else {
            if (FullColorSupported)
                PaintGradient(canvas, iconBar, gdVerticalEnd, barStart, barStop);
            else
                SolidFill(canvas, iconBar, barStop);
            // The check box goes on after the icon bar so that it sits over it, and the image
            // follows so that it sits over the box.
            if (item->Checked())
                DrawCheckBox(item, canvas, iconBar, selected, frame, selStart, selStop);
            SolidFill(canvas, text, MenuColor);
        }
        // The caption and separator start 6 pixels past the icon bar.
        text.Left += 6;
        if (ShowsImage(item)) {
            DrawListImage(canvas, *images, item->ImageIndex(), iconBar.Left + 3, iconBar.Top + 3,
                          item->Enabled());
        }
    }

    // The separator is a single shadow line one pixel below the top of the text area. On its
    // 3-pixel row that is the middle line. The caption and shortcut are skipped.
    if (item->Caption() == "-") {
        canvas.Pen.Color = COLOR_BTNSHADOW;
        canvas.MoveTo(text.Left, text.Top + 1);
        canvas.LineTo(text.Right, text.Top + 1);
        return;
    }
    std::uint32_t flags = qz::DT_VCENTER | qz::DT_SINGLELINE | qz::DT_EXPANDTABS;
    if (onBar)
        flags |= qz::DT_CENTER;
    // The prefix is hidden only when the state asks for no accelerators, the version is known with
    // platformId 2 and a major version above 4, and the desktop setting in HideMenuPrefix agrees.
    if ((state & qz::ODS_NOACCEL) != 0 && version && version->platformId == 2 &&
        version->major > 4 && HideMenuPrefix()) {
        flags |= qz::DT_HIDEPREFIX;
    }
    const qz::TFontStyles savedStyle = canvas.Font.Style;
    // bsClear lets the text go over the gradient or fill without painting its own background.
    canvas.Brush.Style = qz::bsClear;
    if (item->Default())
        canvas.Font.Style.Include(qz::fsBold);
    if (!item->Enabled())
        canvas.Font.Color = COLOR_GRAYTEXT;
    TRect captionRect = text;
    canvas.DrawText(item->Caption(), captionRect, flags);
    // The shortcut appears only on drop-down items. It is right-aligned 10 pixels in from the edge
    // and reuses the caption's flags, including prefix hiding.
    if (!onBar && !item->ShortCut().empty()) {
        TRect shortCutRect = text;
        shortCutRect.Right -= 10;
        canvas.DrawText(item->ShortCut(), shortCutRect, flags | qz::DT_RIGHT);
    }
    canvas.Font.Style = savedStyle;
    // The brush goes back to solid because later fills rely on it.
    canvas.Brush.Style = qz::bsSolid;
}

// Runs once streaming has finished. At design time it makes the menus owner-drawn; at run time it
// hooks every item already present.
void TNcMenuController::Loaded() {
    qz::Component::Loaded();
    if (Designing())
        SetupMenus();
    else
        SetupMenuItems();
}

void TNcMenuController::Notification(qz::Component* component, qz::Operation operation) {
    qz::Component::Notification(component, operation);
    // An item that goes is forgotten whenever it was hooked, at design time
    // too: the destructor cleans up what is left.
    if (operation == qz::Operation::Remove) {
        if (auto* item = dynamic_cast<MenuItem*>(component))
            CleanupMenuItem(item);
        return;
    }
    // At design time an Insert of the controller itself or of a Menu only sets OwnerDraw. Items
    // are never hooked in this mode.
    if (Designing()) {
        if (component == this)
            SetupMenus();
        else if (auto* menu = dynamic_cast<qz::Menu*>(component))
            menu->OwnerDraw = true;
        return;
    }
    // At run time an item inserted after loading is hooked as it arrives.
    if (auto* item = dynamic_cast<MenuItem*>(component))
        SetupMenuItem(item);
}

namespace {

// A colour stored as a colour name or as an integer.
TColor ReadStoredColor(qz::ValueReader& reader) {
    // A name is looked up by IdentToColor, ignoring ASCII case. An unknown name throws EReadError
    // rather than falling back to a default.
    if (reader.NextValue() == qz::ValueType::Ident) {
        const std::string name = reader.ReadIdent();
        const auto color = IdentToColor(name);
        if (!color)
            throw qz::EReadError("Invalid property value: no colour named \"" + name + "\"");
        return *color;
    }
    const std::int64_t number = reader.ReadInteger();
    // Both signed and unsigned 32-bit values are accepted. A negative value keeps its bit pattern
    // through the unsigned cast, so -1 becomes 0xFFFFFFFF. Anything outside both ranges throws.
    if (number < INT32_MIN || number > UINT32_MAX)
        throw qz::EReadError("Invalid property value: colour " + std::to_string(number) +
                             " out of range");
    return static_cast<TColor>(static_cast<std::uint32_t>(number));
}

}  // namespace

void TNcMenuController::DefineProperties(qz::Filer& filer) {
    qz::Component::DefineProperties(filer);
    // The two older boolean names are read through TNcOldPropReader with no writer, so stored data
    // that has them still loads, and they are never written back.
    filer.DefineProperty("GradientColorDefault", &TNcOldPropReader::ReadOldBooleanProp, nullptr,
                         false);
    filer.DefineProperty("ThemeAware", &TNcOldPropReader::ReadOldBooleanProp, nullptr, false);
    // These older stored names load into today's selection colour fields, for example
    // GradientColorStop into SelectionColorStop.
    const std::pair<const char*, TColor*> colors[] = {
        {"GradientColorStart", &SelectionColorStart},
        {"GradientColorStop", &SelectionColorStop},
        {"FrameColor", &SelectionFrameColor},
    };
    for (const auto& [name, target] : colors) {
        // Each reader captures its target field's address, so the value read goes straight into
        // that field.
        filer.DefineProperty(
            name, [target](qz::ValueReader& reader) { *target = ReadStoredColor(reader); }, nullptr,
            false);
    }
}

// Reads UserPreferencesMask under the current user's desktop key. It expects exactly 8 bytes when
// RunningAtLeast(WinVista) holds and 4 bytes otherwise. It returns true only when bit 0x20 of the
// first byte is clear. A missing key or value, a wrong size, or any exception gives false, so
// prefixes stay shown.
bool HideMenuPrefix() {
    try {
        qz::reg::HKey key;
        if (qz::reg::RegOpenKeyEx(qz::reg::Hive::CurrentUser, "\\Control Panel\\Desktop", key) !=
            qz::reg::ERROR_SUCCESS) {
            return false;
        }
        const std::uint32_t wanted = RunningAtLeast(WinVista) ? 8 : 4;
        std::vector<std::uint8_t> data;
        if (qz::reg::RegQueryValueBytes(key, "UserPreferencesMask", nullptr, data) !=
                qz::reg::ERROR_SUCCESS ||
            data.size() != wanted) {
            return false;
        }
        return (data[0] & 0x20) == 0;
    } catch (...) {
        return false;
    }
}

// Linear search of a fixed table, ignoring ASCII case, where the first match wins. Names may share
// a value (clSilver and clLtGray), which is harmless because lookup goes by name. Unknown names
// give nullopt.
std::optional<TColor> IdentToColor(std::string_view ident) {
    static const std::pair<const char*, TColor> kNames[] = {
        {"clBlack", 0x000000},
        {"clMaroon", 0x000080},
        {"clGreen", 0x008000},
        {"clOlive", 0x008080},
        {"clNavy", 0x800000},
        {"clPurple", 0x800080},
        {"clTeal", 0x808000},
        {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0},
        {"clRed", 0x0000FF},
        {"clLime", 0x00FF00},
        {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000},
        {"clFuchsia", 0xFF00FF},
        {"clAqua", 0xFFFF00},
        {"clWhite", 0xFFFFFF},
        {"clLtGray", 0xC0C0C0},
        {"clDkGray", 0x808080},
        {"clMoneyGreen", 0xC0DCC0},
        {"clSkyBlue", 0xF0CAA6},
        {"clCream", 0xF0FBFF},
        {"clMedGray", 0xA4A0A0},
        {"clNone", qz::clNone},
        {"clDefault", qz::clDefault},
        {"clScrollBar", qz::SystemColor(0)},
        {"clBackground", qz::SystemColor(1)},
        {"clActiveCaption", qz::SystemColor(2)},
        {"clInactiveCaption", qz::SystemColor(3)},
        {"clMenu", qz::SystemColor(4)},
        {"clWindow", qz::SystemColor(5)},
        {"clWindowFrame", qz::SystemColor(6)},
        {"clMenuText", qz::SystemColor(7)},
        {"clWindowText", qz::SystemColor(8)},
        {"clCaptionText", qz::SystemColor(9)},
        {"clActiveBorder", qz::SystemColor(10)},
        {"clInactiveBorder", qz::SystemColor(11)},
        {"clAppWorkSpace", qz::SystemColor(12)},
        {"clHighlight", qz::SystemColor(13)},
        {"clHighlightText", qz::SystemColor(14)},
        {"clBtnFace", qz::SystemColor(15)},
        {"clBtnShadow", qz::SystemColor(16)},
        {"clGrayText", qz::SystemColor(17)},
        {"clBtnText", qz::SystemColor(18)},
        {"clInactiveCaptionText", qz::SystemColor(19)},
        {"clBtnHighlight", qz::SystemColor(20)},
        {"cl3DDkShadow", qz::SystemColor(21)},
        {"cl3DLight", qz::SystemColor(22)},
        {"clInfoText", qz::SystemColor(23)},
        {"clInfoBk", qz::SystemColor(24)},
        {"clHotLight", qz::SystemColor(26)},
        {"clGradientActiveCaption", qz::SystemColor(27)},
        {"clGradientInactiveCaption", qz::SystemColor(28)},
        {"clMenuHighlight", qz::SystemColor(29)},
        {"clMenuBar", qz::SystemColor(30)},
    };
    for (const auto& [name, color] : kNames) {
        if (qz::SameTextAscii(ident, name))
            return color;
    }
    return std::nullopt;
}
