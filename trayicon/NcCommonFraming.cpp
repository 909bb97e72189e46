// The frame controller: one set of framing settings pushed to every
// registered control, kept in a settings store, and the readers that let
// forms of older versions load.
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/framework/valuereader.h"
#include "trayicon/NcCommon.h"

namespace {

// Keeps one Settings value, s_, and copies it onto registered widgets through their Qt properties.
// Each setter changes one field and pushes that single property to every live registered control.
// AddControl, Loaded, Load, Assign and the closing EndUpdate push everything. Controls are held
// weakly and pruned as they die, and BeginUpdate/EndUpdate nest, suppressing pushes until the
// outermost end. Load and Save move the settings to and from a TNcRegIniFile section, while
// DefineProperties and TNcOldPropReader consume properties of older stored forms.
constexpr std::array<const char*, 4> kSideNames = {"sdLeft", "sdTop", "sdRight", "sdBottom"};
// The index equals the TFrameStyleEx ordinal: FrameStyleFromName casts the index, and Load uses
// the count of 12 to reject stored ordinals.
constexpr std::array<const char*, 12> kFrameStyleNames = {
    "fsNone",   "fsFlat",     "fsGroove", "fsBump",  "fsLowered",  "fsButtonDown",
    "fsRaised", "fsButtonUp", "fsStatus", "fsPopup", "fsFlatBold", "fsFlatRounded"};

// The property names, indexed by TNcFrameControllerProperty.
constexpr std::array<const char*, 16> kPropertyNames = {"Color",
                                                        "FocusColor",
                                                        "DisabledColor",
                                                        "ReadOnlyColor",
                                                        "ReadOnlyColorOnFocus",
                                                        "ParentColor",
                                                        "FlatButtonColor",
                                                        "FlatButtons",
                                                        "FrameColor",
                                                        "FrameHotColor",
                                                        "FrameHotTrack",
                                                        "FrameHotStyle",
                                                        "FrameSides",
                                                        "FrameStyle",
                                                        "FrameVisible",
                                                        "FramingPreference"};

// ASCII-only, case-insensitive equality, and strings of different length never match. For example,
// "FSFLAT" equals "fsFlat", while bytes outside A-Z must match exactly.
bool SameIdent(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The stored ordinal when it names a member of the enumeration.
template <class E>
E Ordinal(int value, int count, E defaultValue) {
    // For example, Ordinal(15, 12, fsFlat) and Ordinal(-1, 12, fsFlat) both give fsFlat, while
    // Ordinal(3, 12, fsFlat) gives ordinal 3.
    return value >= 0 && value < count ? static_cast<E>(value) : defaultValue;
}

}  // namespace

// Lists the included sides in TSide order, comma-separated inside brackets: left and bottom give
// "[sdLeft,sdBottom]", and no sides give "[]". This is the text pushed for FrameSides.
std::string SidesToString(TSides sides) {
    std::string s = "[";
    for (std::size_t i = 0; i < kSideNames.size(); ++i) {
        if (!sides.Contains(static_cast<TSide>(i)))
            continue;
        // A size of 1 means only "[" so far; every later name needs a leading comma.
        if (s.size() > 1)
            s += ',';
        s += kSideNames[i];
    }
    return s + "]";
}

// Returns the ordinal of the first name that matches case-insensitively, or nullopt for unknown
// text.
std::optional<TFrameStyleEx> FrameStyleFromName(std::string_view name) {
    for (std::size_t i = 0; i < kFrameStyleNames.size(); ++i)
        if (SameIdent(name, kFrameStyleNames[i]))
            return static_cast<TFrameStyleEx>(i);
    return std::nullopt;
}

// Weak: a control destroyed while registered reads back as null.
struct TNcFrameController::ControlList {
    // Lives behind controls_, which the first AddControl creates and RemoveControl releases once
    // the list is empty, so a null controls_ means nothing is registered.
    std::vector<QPointer<QWidget>> controls;
};

TNcFrameController::TNcFrameController(QObject* owner) : qz::Component(owner) {}

TNcFrameController::~TNcFrameController() {
    Destroying();
}

// Null is ignored, and a control already listed is neither added again nor re-pushed. A new
// control gets every setting at once, even between BeginUpdate and EndUpdate, because
// UpdateControlFrame is called directly.
void TNcFrameController::AddControl(QWidget* control) {
    if (control == nullptr)
        return;
    if (!controls_)
        controls_ = std::make_unique<ControlList>();
    auto& list = controls_->controls;
    // Destroyed controls are pruned first, so the duplicate check works on a current list.
    std::erase_if(list, [](const QPointer<QWidget>& c) { return c.isNull(); });
    if (std::find(list.begin(), list.end(), control) != list.end())
        return;
    list.emplace_back(control);
    UpdateControlFrame(control, fcpAll);
}

// Drops the control along with any destroyed entries; for a control not in the list, only the
// pruning happens.
void TNcFrameController::RemoveControl(QWidget* control) {
    if (!controls_)
        return;
    auto& list = controls_->controls;
    std::erase_if(list,
                  [control](const QPointer<QWidget>& c) { return c.isNull() || c == control; });
    if (list.empty())
        controls_.reset();
}

void TNcFrameController::BeginUpdate() {
    ++updateCount_;
}

// Only the outermost EndUpdate pushes, and it pushes everything, not just what changed in between.
// An unmatched call clamps the count to 0 and still pushes. For example, Begin, Begin, End leaves
// the count at 1 and pushes nothing; the next End pushes all.
void TNcFrameController::EndUpdate() {
    if (--updateCount_ <= 0) {
        updateCount_ = 0;
        UpdateFrames(fcpAll);
    }
}

void TNcFrameController::UpdateControls() {
    UpdateFrames(fcpAll);
}

// Does nothing while an update is open; changes made then reach controls through the full push in
// EndUpdate.
void TNcFrameController::UpdateFrames(TNcFrameControllerProperty property) {
    if (updateCount_ > 0 || !controls_)
        return;
    // A control's setter may register or remove controls, or destroy one:
    // walk a copy, and push only to those still alive and registered.
    const std::vector<QPointer<QWidget>> controls = controls_->controls;
    for (const QPointer<QWidget>& control : controls) {
        // controls_ is rechecked because a control's setter may remove the last control, which
        // resets it.
        if (control.isNull() || !controls_ ||
            std::find(controls_->controls.begin(), controls_->controls.end(), control) ==
                controls_->controls.end())
            continue;
        UpdateControlFrame(control.data(), property);
    }
}

// A control without a FrameControllerNotifications property receives every notification. Otherwise
// the property's low 16 bits form a mask with one bit per property ordinal, so 0x0101 asks only
// for Color (bit 0) and FrameColor (bit 8).
TNcFrameControllerNotifications TNcFrameController::GetNotifications(QWidget* control) {
    if (control == nullptr ||
        control->metaObject()->indexOfProperty("FrameControllerNotifications") < 0)
        return AllFrameControllerNotifications;
    return static_cast<TNcFrameControllerNotifications>(
        control->property("FrameControllerNotifications").toUInt() & 0xFFFF);
}

// Widgets implementing INcCustomFramingNotification are only told that framing changed and receive
// no properties, whatever property was passed. Other widgets receive each wanted property their
// meta-object declares, so undeclared names are never set.
void TNcFrameController::UpdateControlFrame(QObject* component,
                                            TNcFrameControllerProperty property) {
    auto* control = qobject_cast<QWidget*>(component);
    if (control == nullptr)
        return;
    if (auto* custom = dynamic_cast<INcCustomFramingNotification*>(control)) {
        custom->NotifyFramingChanged();
        return;
    }
    const TNcFrameControllerNotifications wanted = GetNotifications(control);
    const auto push = [&](TNcFrameControllerProperty p) {
        // Properties whose bit is clear in the control's mask are skipped.
        if (!((wanted >> p) & 1))
            return;
        const char* name = kPropertyNames[p];
        if (control->metaObject()->indexOfProperty(name) < 0)
            return;
        QVariant value;
        switch (p) {
            // Colours are sent as int, styles and the preference as their ordinals, and sides as
            // the bracketed name list from SidesToString.
            case fcpColor:
                value = int{s_.color};
                break;
            case fcpFocusColor:
                value = int{s_.focusColor};
                break;
            case fcpDisabledColor:
                value = int{s_.disabledColor};
                break;
            case fcpReadOnlyColor:
                value = int{s_.readOnlyColor};
                break;
            case fcpReadOnlyColorOnFocus:
                value = s_.readOnlyColorOnFocus;
                break;
            case fcpParentColor:
                value = s_.parentColor;
                break;
            case fcpFlatButtonColor:
                value = int{s_.flatButtonColor};
                break;
            case fcpFlatButtons:
                value = s_.flatButtons;
                break;
            case fcpFrameColor:
                value = int{s_.frameColor};
                break;
            case fcpFrameHotColor:
                value = int{s_.frameHotColor};
                break;
            case fcpFrameHotTrack:
                value = s_.frameHotTrack;
                break;
            case fcpFrameHotStyle:
                value = static_cast<int>(s_.frameHotStyle);
                break;
            case fcpFrameSides:
                value = QString::fromStdString(SidesToString(s_.frameSides));
                break;
            case fcpFrameStyle:
                value = static_cast<int>(s_.frameStyle);
                break;
            case fcpFrameVisible:
                value = s_.frameVisible;
                break;
            case fcpFramingPreference:
                value = static_cast<int>(s_.framingPreference);
                break;
            // fcpAll names no single property; it only selects the full push below.
            case fcpAll:
                return;
        }
        control->setProperty(name, value);
    };
    if (property != fcpAll) {
        push(property);
        return;
    }
    // ParentColor goes first, and Color is pushed only when parentColor is false, so a control
    // that follows its parent is not given the controller's colour.
    push(fcpParentColor);
    if (!s_.parentColor)
        push(fcpColor);
    for (TNcFrameControllerProperty p :
         {fcpDisabledColor, fcpReadOnlyColor, fcpReadOnlyColorOnFocus, fcpFocusColor,
          fcpFlatButtonColor, fcpFlatButtons, fcpFrameColor, fcpFrameHotColor, fcpFrameHotTrack,
          fcpFrameHotStyle, fcpFrameSides, fcpFrameStyle, fcpFrameVisible, fcpFramingPreference})
        push(p);
}

// ---- setters ----------------------------------------------------------------------

void TNcFrameController::SetColor(TColor value) {
    if (value == s_.color)
        return;
    // The focus colour tracks the main colour while the two are equal: with both at COLOR_WINDOW,
    // SetColor(COLOR_INFOBK) changes both.
    if (s_.color == s_.focusColor)
        s_.focusColor = value;
    s_.color = value;
    // An explicit colour turns parentColor off in s_.
    s_.parentColor = false;
    UpdateFrames(fcpColor);
}

void TNcFrameController::SetParentColor(bool value) {
    if (value == s_.parentColor)
        return;
    s_.parentColor = value;
    UpdateFrames(fcpParentColor);
    // Once controls stop following the parent, they also need the controller's own colour.
    if (!value)
        UpdateFrames(fcpColor);
}

void TNcFrameController::SetFrameHotTrack(bool value) {
    if (value == s_.frameHotTrack)
        return;
    s_.frameHotTrack = value;
    // Enabling hot tracking also makes the frame visible, pushed through SetFrameVisible. It also
    // sets all four sides in s_ unless Loading() is true.
    if (value) {
        SetFrameVisible(true);
        if (!Loading())
            s_.frameSides = AllSides;
    }
    UpdateFrames(fcpFrameHotTrack);
}

// Each generated setter ignores an unchanged value, stores the new one and pushes only that
// property.
#define NC_FRAMING_SETTER(Name, Type, field, property) \
    void TNcFrameController::Name(Type value) {        \
        if (value == s_.field)                         \
            return;                                    \
        s_.field = value;                              \
        UpdateFrames(property);                        \
    }

NC_FRAMING_SETTER(SetFlatButtonColor, TColor, flatButtonColor, fcpFlatButtonColor)
NC_FRAMING_SETTER(SetFlatButtons, bool, flatButtons, fcpFlatButtons)
NC_FRAMING_SETTER(SetDisabledColor, TColor, disabledColor, fcpDisabledColor)
NC_FRAMING_SETTER(SetReadOnlyColor, TColor, readOnlyColor, fcpReadOnlyColor)
NC_FRAMING_SETTER(SetReadOnlyColorOnFocus, bool, readOnlyColorOnFocus, fcpReadOnlyColorOnFocus)
NC_FRAMING_SETTER(SetFocusColor, TColor, focusColor, fcpFocusColor)
NC_FRAMING_SETTER(SetFrameColor, TColor, frameColor, fcpFrameColor)
NC_FRAMING_SETTER(SetFrameHotColor, TColor, frameHotColor, fcpFrameHotColor)
NC_FRAMING_SETTER(SetFrameHotStyle, TFrameStyleEx, frameHotStyle, fcpFrameHotStyle)
NC_FRAMING_SETTER(SetFrameSides, TSides, frameSides, fcpFrameSides)
NC_FRAMING_SETTER(SetFrameStyle, TFrameStyleEx, frameStyle, fcpFrameStyle)
NC_FRAMING_SETTER(SetFrameVisible, bool, frameVisible, fcpFrameVisible)
NC_FRAMING_SETTER(SetFramingPreference, TFramingPreference, framingPreference, fcpFramingPreference)
#undef NC_FRAMING_SETTER

void TNcFrameController::SetRegIniFile(TNcRegIniFile* value) {
    // Notification below clears regIniFile_ when told that this store is being removed.
    regIniFile_ = value;
    if (value != nullptr)
        FreeNotification(value);
}

// ---- the settings store -----------------------------------------------------------

void TNcFrameController::Load(std::string_view section) {
    // Without a store, this throws ENoRegIniFile and leaves the settings untouched.
    if (regIniFile_ == nullptr)
        throw ENoRegIniFile(
            "Cannot load Custom Framing settings--No TNcRegIniFile component specified");
    TNcRegIniFile& ini = *regIniFile_;
    // Everything is read first: a failing store then leaves the settings whole.
    Settings s = s_;
    s.color = ini.ReadInteger(section, "Color", COLOR_WINDOW);
    s.flatButtonColor = ini.ReadInteger(section, "FlatButtonColor", COLOR_BTNFACE);
    s.flatButtons = ini.ReadBool(section, "FlatButtons", true);
    // A new controller's default is COLOR_BTNFACE; stored sets without the
    // value have always loaded as COLOR_WINDOW.
    s.disabledColor = ini.ReadInteger(section, "DisabledColor", COLOR_WINDOW);
    s.readOnlyColor = ini.ReadInteger(section, "ReadOnlyColor", COLOR_INFOBK);
    s.readOnlyColorOnFocus = ini.ReadBool(section, "ReadOnlyColorOnFocus", false);
    s.focusColor = ini.ReadInteger(section, "FocusColor", COLOR_WINDOW);
    s.frameColor = ini.ReadInteger(section, "FrameColor", COLOR_BTNSHADOW);
    s.frameHotColor = ini.ReadInteger(section, "FrameHotColor", COLOR_BTNSHADOW);
    // Stored ordinals outside the 12 styles fall back to the default, so 99 reads as fsFlatBold.
    s.frameHotStyle = Ordinal(ini.ReadInteger(section, "FrameHotStyle", fsFlatBold),
                              static_cast<int>(kFrameStyleNames.size()), fsFlatBold);
    s.frameHotTrack = ini.ReadBool(section, "FrameHotTrack", false);
    TSides sides;
    // Keys drop the "sd" prefix, as in FrameSides_Left. A missing key counts as included, so an
    // empty section gives all four sides.
    for (std::size_t i = 0; i < kSideNames.size(); ++i)
        if (ini.ReadBool(section, std::string("FrameSides_") + (kSideNames[i] + 2), true))
            sides.Include(static_cast<TSide>(i));
    s.frameSides = sides;
    s.frameStyle = Ordinal(ini.ReadInteger(section, "FrameStyle", fsFlat),
                           static_cast<int>(kFrameStyleNames.size()), fsFlat);
    s.frameVisible = ini.ReadBool(section, "FrameVisible", false);
    // Only ordinals 0 and 1 are accepted; anything else becomes fpXPThemes.
    s.framingPreference =
        Ordinal(ini.ReadInteger(section, "FramingPreference", fpXPThemes), 2, fpXPThemes);

    // Fields are assigned directly, so the setters' side effects (focus colour tracking, hot-track
    // sides) do not run here. The Begin/End pair produces one full push.
    BeginUpdate();
    s_ = s;
    EndUpdate();
}

// Writes every setting under section, using the same keys and ordinals that Load reads; nothing is
// pushed to controls.
void TNcFrameController::Save(std::string_view section) {
    if (regIniFile_ == nullptr)
        throw ENoRegIniFile(
            "Cannot save Custom Framing settings--No TNcRegIniFile component specified");
    TNcRegIniFile& ini = *regIniFile_;
    ini.WriteInteger(section, "Color", s_.color);
    ini.WriteInteger(section, "FlatButtonColor", s_.flatButtonColor);
    ini.WriteBool(section, "FlatButtons", s_.flatButtons);
    ini.WriteInteger(section, "DisabledColor", s_.disabledColor);
    ini.WriteInteger(section, "ReadOnlyColor", s_.readOnlyColor);
    ini.WriteBool(section, "ReadOnlyColorOnFocus", s_.readOnlyColorOnFocus);
    ini.WriteInteger(section, "FocusColor", s_.focusColor);
    ini.WriteInteger(section, "FrameColor", s_.frameColor);
    ini.WriteInteger(section, "FrameHotColor", s_.frameHotColor);
    ini.WriteInteger(section, "FrameHotStyle", s_.frameHotStyle);
    ini.WriteBool(section, "FrameHotTrack", s_.frameHotTrack);
    // Writes one boolean per side, from FrameSides_Left through FrameSides_Bottom.
    for (std::size_t i = 0; i < kSideNames.size(); ++i)
        ini.WriteBool(section, std::string("FrameSides_") + (kSideNames[i] + 2),
                      s_.frameSides.Contains(static_cast<TSide>(i)));
    ini.WriteInteger(section, "FrameStyle", s_.frameStyle);
    ini.WriteBool(section, "FrameVisible", s_.frameVisible);
    ini.WriteInteger(section, "FramingPreference", s_.framingPreference);
}

// ---- the component ----------------------------------------------------------------

void TNcFrameController::Assign(const qz::Component* source) {
    // Only another TNcFrameController is accepted; null or any other component throws
    // invalid_argument. Settings are copied wholesale inside one update, giving a single full
    // push, and registered controls and the store are not copied.
    const auto* other = dynamic_cast<const TNcFrameController*>(source);
    if (other == nullptr)
        throw std::invalid_argument(std::string("Cannot assign a ") +
                                    (source == nullptr ? "nil" : "component") +
                                    " to a TNcFrameController");
    BeginUpdate();
    s_ = other->s_;
    EndUpdate();
}

// Registers handlers for three older property names with no writer, so they are read but never
// written back.
void TNcFrameController::DefineProperties(qz::Filer& filer) {
    qz::Component::DefineProperties(filer);
    filer.DefineProperty(
        "FrameFlat",
        [this](qz::ValueReader& reader) {
            // FrameFlat true turns on hot tracking with fsStatus frames and the fsLowered hot
            // style; false only turns hot tracking off. Each setter pushes on its own unless an
            // update is open.
            const bool flat = reader.ReadBoolean();
            SetFrameHotTrack(flat);
            if (flat) {
                SetFrameStyle(fsStatus);
                SetFrameHotStyle(fsLowered);
            }
        },
        nullptr, false);
    filer.DefineProperty(
        "FrameFocusStyle",
        [this](qz::ValueReader& reader) {
            // Unknown identifiers are consumed and ignored.
            if (const auto style = FrameStyleFromName(reader.ReadIdent()))
                SetFrameHotStyle(*style);
        },
        nullptr, false);
    // FrameFlatStyle is read and discarded.
    filer.DefineProperty("FrameFlatStyle", &TNcOldPropReader::ReadOldEnumProp, nullptr, false);
}

// Once loading finishes, every registered control gets the full settings.
void TNcFrameController::Loaded() {
    qz::Component::Loaded();
    UpdateControls();
}

void TNcFrameController::Notification(qz::Component* component, qz::Operation operation) {
    qz::Component::Notification(component, operation);
    // Forgets the store when it is removed, so Load and Save then throw instead of using it.
    if (operation == qz::Operation::Remove && component != nullptr && component == regIniFile_)
        regIniFile_ = nullptr;
}

// ---- older stored properties ------------------------------------------------------

void TNcOldPropReader::ReadOldBooleanProp(qz::ValueReader& reader) {
    // Each of these readers consumes one value of its kind and discards it, keeping the stream
    // aligned for the next property.
    reader.ReadBoolean();
}

void TNcOldPropReader::ReadOldIntegerProp(qz::ValueReader& reader) {
    reader.ReadInteger();
}

void TNcOldPropReader::ReadOldStringProp(qz::ValueReader& reader) {
    reader.ReadString();
}

void TNcOldPropReader::ReadOldEnumProp(qz::ValueReader& reader) {
    reader.ReadIdent();
}

void TNcOldPropReader::ReadOldIdentProp(qz::ValueReader& reader) {
    reader.ReadIdent();
}

void TNcOldPropReader::ReadOldSetProp(qz::ValueReader& reader) {
    reader.ReadValue();
    // A set is read as a leading value, then identifiers until an empty one ends the list.
    while (!reader.ReadIdent().empty()) {
    }
}

void TNcOldPropReader::WriteOldProp(std::vector<qz::StoredValue>&) {}
