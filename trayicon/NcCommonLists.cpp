// The shared blink timer, the custom colours of a colour dialog and the base
// of the dialog components.
#include <QFont>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/framework/componentmessage.h"
#include "platform/graphics/exceptions.h"
#include "trayicon/NcCommon.h"

// ---- blinking list -----------------------------------------------------------------

TNcBlinkingControlsList* BlinkingControls = nullptr;

// The timer is created with a 500 interval, and each firing calls Tick.
TNcBlinkingControlsList::TNcBlinkingControlsList()
    : timer_(std::make_unique<qz::AppTimer>([this] { Tick(); }, 500, true)) {}

TNcBlinkingControlsList::~TNcBlinkingControlsList() = default;

// Duplicates are not checked: adding a control twice stores two entries, and Remove takes out only
// the first.
void TNcBlinkingControlsList::Add(QWidget* control) {
    controls_.emplace_back(control);
}

void TNcBlinkingControlsList::Remove(QWidget* control) {
    // Pointers to destroyed widgets have become null and are pruned first.
    DropDestroyed();
    const auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it != controls_.end())
        controls_.erase(it);
}

int TNcBlinkingControlsList::GetCount() {
    // The count covers only live widgets, which FreeBlinkingControlsListIfEmpty depends on.
    DropDestroyed();
    return static_cast<int>(controls_.size());
}

void TNcBlinkingControlsList::DropDestroyed() {
    std::erase_if(controls_, [](const QPointer<QWidget>& c) { return c.isNull(); });
}

void TNcBlinkingControlsList::Tick() {
    // After switching on, the next interval is firstInterval_, so the on phase lasts
    // firstInterval_ and the off phase lasts secondInterval_.
    if (blinkState_ == bsOff) {
        blinkState_ = bsOn;
        timer_->SetInterval(firstInterval_);
    } else {
        blinkState_ = bsOff;
        timer_->SetInterval(secondInterval_);
    }
    // A control may add, remove or destroy controls, or free this list, while
    // it is told: the walk goes over a copy and touches nothing of the list.
    const std::vector<QPointer<QWidget>> controls = controls_;
    const TBlinkState state = blinkState_;
    for (const QPointer<QWidget>& control : controls) {
        // Only controls that answer the query with 1 get the state. Each control is checked for
        // null again because the query itself may destroy it.
        if (control.isNull() || qz::SendComponentMessage(control, CM_NCBLINKQUERY) != 1)
            continue;
        if (!control.isNull())
            qz::SendComponentMessage(control, CM_NCBLINKSTATE, state);
    }
}

void FreeBlinkingControlsListIfEmpty() {
    // The global list is deleted, and the pointer cleared, only when no live controls remain.
    if (BlinkingControls == nullptr || BlinkingControls->GetCount() != 0)
        return;
    delete BlinkingControls;
    BlinkingControls = nullptr;
}

// ---- custom colours --------------------------------------------------------------

namespace {

// A line without '=' is returned whole as the name. ValuePart returns an empty value for it, which
// HexValue rejects.
std::string NamePart(const std::string& line) {
    return line.substr(0, line.find('='));
}

std::string ValuePart(const std::string& line) {
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// "$" + text read as a 32-bit integer, as the class library converts it.
std::uint32_t HexValue(const std::string& text) {
    // The value builds up in 64 bits, so anything over 32 bits is caught: "FFFFFFFF" passes, while
    // "100000000", "1G" and "" throw EConvertError.
    std::uint64_t v = 0;
    bool ok = !text.empty();
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else {
            ok = false;
            break;
        }
        v = v * 16 + static_cast<unsigned>(digit);
        if (v > 0xFFFFFFFFu) {
            ok = false;
            break;
        }
    }
    if (!ok)
        throw qz::EConvertError("'$" + text + "' is not a valid integer value");
    return static_cast<std::uint32_t>(v);
}

// Every line with its value as six hex digits; throws before anything of
// `lines` is changed.
void FixUp(std::vector<std::string>& lines) {
    std::vector<std::string> fixed;
    fixed.reserve(lines.size());
    for (const std::string& line : lines) {
        char hex[16];
        // The value is masked to 24 bits and zero-padded as six uppercase digits: "ff" becomes
        // "0000FF", and "1234567" becomes "234567".
        std::snprintf(hex, sizeof hex, "%.6X", HexValue(ValuePart(line)) & 0xFFFFFFu);
        fixed.push_back(NamePart(line) + "=" + hex);
    }
    lines = std::move(fixed);
}

}  // namespace

TNcCustomColors::TNcCustomColors(QObject* owner) : qz::Component(owner) {
    InitColors();
}

TNcCustomColors::~TNcCustomColors() {
    Destroying();
}

void TNcCustomColors::InitColors() {
    // Sixteen defaults, ColorA to ColorP, all FFFFFF. The list is appended to, so callers start
    // from an empty list.
    for (char letter = 'A'; letter <= 'P'; ++letter)
        colors_.push_back(std::string("Color") + letter + "=FFFFFF");
}

std::string TNcCustomColors::GetColorName(int index) const {
    // An index outside the list throws std::out_of_range. Otherwise the part of the line before
    // '=' is returned.
    if (index < 0 || index >= static_cast<int>(colors_.size()))
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return NamePart(colors_[static_cast<std::size_t>(index)]);
}

void TNcCustomColors::FixupColors() {
    FixUp(colors_);
}

void TNcCustomColors::SetColors(const std::vector<std::string>& list) {
    // The copy is fixed up before it is assigned, so a bad value leaves colors_ as it was.
    std::vector<std::string> copy = list;
    FixUp(copy);
    colors_ = std::move(copy);
}

void TNcCustomColors::SetRegIniFile(TNcRegIniFile* value) {
    if (value == regIniFile_)
        return;
    // The free notification lets Notification clear regIniFile_ if the store is destroyed first.
    if (regIniFile_ != nullptr)
        RemoveFreeNotification(regIniFile_);
    regIniFile_ = value;
    if (regIniFile_ != nullptr)
        FreeNotification(regIniFile_);
}

void TNcCustomColors::Notification(qz::Component* component, qz::Operation operation) {
    qz::Component::Notification(component, operation);
    if (operation == qz::Operation::Remove && component == regIniFile_)
        regIniFile_ = nullptr;
}

void TNcCustomColors::Load(std::string_view section) {
    if (regIniFile_ == nullptr)
        throw ENoRegIniFile("Cannot load Custom Colors--No TNcRegIniFile component specified");
    // Read into a list of its own: the registry store appends, which would
    // leave the old lines first and the loaded ones never found by name.
    std::vector<std::string> lines;
    regIniFile_->ReadSectionValues(section, lines);
    // An empty section brings back the sixteen defaults.
    if (lines.empty()) {
        colors_.clear();
        InitColors();
        return;
    }
    FixUp(lines);
    colors_ = std::move(lines);
}

void TNcCustomColors::Save(std::string_view section) {
    if (regIniFile_ == nullptr)
        throw ENoRegIniFile("Cannot save Custom Colors--No TNcRegIniFile component specified");
    // The values written are the six-digit forms FixUp produced.
    for (const std::string& line : colors_)
        regIniFile_->WriteString(section, NamePart(line), ValuePart(line));
}

// ---- dialog base -------------------------------------------------------------------

namespace {

qz::TFont FontOf(const QWidget& form) {
    const QFont f = form.font();
    qz::TFont font;
    font.Name = f.family().toStdString();
    // A point size is rounded to the nearest whole point, so 11.5 becomes 12. A pixel size is
    // stored as a negative Height.
    if (f.pointSizeF() > 0)
        font.SetSize(static_cast<int>(f.pointSizeF() + 0.5));
    else if (f.pixelSize() > 0)
        font.Height = -f.pixelSize();
    if (f.weight() >= QFont::Bold)
        font.Style.Include(qz::fsBold);
    if (f.italic())
        font.Style.Include(qz::fsItalic);
    if (f.underline())
        font.Style.Include(qz::fsUnderline);
    if (f.strikeOut())
        font.Style.Include(qz::fsStrikeOut);
    return font;
}

}  // namespace

TNcDialogComponent::TNcDialogComponent(QObject* owner)
    : qz::Component(owner), font_(std::make_unique<qz::TFont>()) {
    // The font is taken from the owner only when the owner is a top-level widget. Otherwise the
    // default font stays.
    const auto* form = qobject_cast<const QWidget*>(owner);
    if (form != nullptr && form->isWindow())
        *font_ = FontOf(*form);
}

TNcDialogComponent::~TNcDialogComponent() {
    Destroying();
}

void TNcDialogComponent::SetFont(const qz::TFont& value) {
    *font_ = value;
}

void TNcDialogComponent::SetCenterToParent(bool value) {
    if (value == centerToParent_)
        return;
    centerToParent_ = value;
    // Switching the flag also switches the position between owner-form centre and screen centre.
    position_ = value ? qz::poOwnerFormCenter : qz::poScreenCenter;
}

void TNcDialogComponent::CenterForm(QWidget* form) const {
    if (form == nullptr)
        return;
    // The parent is the top-level window that holds the form's parent widget.
    QWidget* parent = form->parentWidget() != nullptr ? form->parentWidget()->window() : nullptr;
    int left = form->x();
    int top = form->y();
    if (position_ == qz::poOwnerFormCenter && parent != nullptr) {
        CenterToForm(form, parent, left, top);
    } else if (position_ == qz::poScreenCenter || position_ == qz::poOwnerFormCenter) {
        const QScreen* screen = form->screen();
        if (screen == nullptr)
            return;
        const QRect g = screen->geometry();
        // The screen's geometry is turned into left, top, right and bottom edges, with right =
        // left + width.
        const qz::TRect area{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        CenterToBounds(form->width(), form->height(), area, area, left, top);
    } else {
        return;
    }
    form->move(left, top);
}
