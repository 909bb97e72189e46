// The window system's side of the program's forms: what the program asks of
// a window manager (map, withdraw, iconify, owners, stacking, focus) and what
// the window system says of each form, read as the truth.
//
// Each form is in one of four states; the program's own changes and the
// window system's reports move it:
//
// | state     | program shows | program hides | reported iconic    | reported on screen    |
// |-----------|---------------|---------------|--------------------|-----------------------|
// | Withdrawn | Mapping       | -             | - (not on screen)  | - (not on screen)     |
// | Mapping   | -             | Withdrawn     | asked again        | Shown; restacked      |
// | Shown     | -             | Withdrawn     | Iconic: the user's | -                     |
// | Iconic    | Mapping       | Withdrawn     | -                  | Shown: user's restore |
//
// A program that goes to the tray withdraws its forms rather than asking for
// a minimise, so an iconic report of a shown form is always the user's, and a
// form it maps again starts clean of any earlier minimise (the window
// manager's leftover hidden state, the toolkit's remembered one). A form the
// program maps iconic on purpose (to keep a taskbar button) starts Iconic.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace qz {

class WindowSystem : public QObject {
public:
    enum class State { Withdrawn, Mapping, Shown, Iconic };

    // What the window system tells the program: a form the user minimised
    // or restored through the window manager, and each time every form the
    // program mapped is on screen (or withdrawn) again.
    struct Listener {
        virtual void FormMinimizedByUser(QWidget* form) = 0;
        virtual void FormRestoredByUser(QWidget* form) = 0;
        virtual void FormsSettled() = 0;

    protected:
        ~Listener() = default;
    };

    // `isForm` tells which top-level widgets are the program's forms.
    WindowSystem(Listener& listener, std::function<bool(const QWidget*)> isForm);

    // Starts watching the forms' events (needs a QApplication; once).
    void Attach();
    void Reset();

    State StateOf(const QWidget* form) const;
    // A form that stays on top of every window, owned by none of the
    // program's: the desktop's, not the program's, so the program's
    // minimise and hide leave it alone.
    static bool BelongsToDesktop(const QWidget* form);
    // Whether the form has ever been on screen.
    static bool HasShown(const QWidget* form);

    // Maps the form in its normal state, clean of an earlier minimise; a
    // mapped form that the window system holds iconic is de-iconified.
    void MapNormal(QWidget* form);
    // Maps the form iconic (a taskbar button, no window on screen).
    void MapIconic(QWidget* form);
    // Unmaps the form (no taskbar button, no window).
    static void Withdraw(QWidget* form);

    // Puts the form's frame at `at`: at once when the form is withdrawn or on
    // screen, once it has mapped when the window manager is still framing it
    // (a move then would place its inside where the frame belongs).
    void PlaceFrame(QWidget* form, QPoint at);

    // Raises the forms in the order given (owners first) and activates
    // `active`, now and again once each of them has mapped: a window
    // manager stacks a window it is still framing as it likes.
    void Stack(const std::vector<QPointer<QWidget>>& ownersFirst, QWidget* active);

    // What the window system itself says: the form is iconic (its window
    // manager state, not the toolkit's record).
    static bool Iconic(const QWidget* form);

    // Keeps a form that belongs to the desktop (always on top, owned by
    // none of the program's windows) out of the taskbar and above every
    // window, as the window manager reads it when the form maps.
    static void KeepAbove(QWidget* form);
    // Tells a window manager which window owns a form, anew.
    static void RestateOwner(QWidget* form);
    // A title bar without minimise and maximise buttons, while the window
    // manager's own minimise (a key, a taskbar) still works; a window manager
    // that draws its buttons whatever the window asks keeps them.
    static void DialogBorder(QWidget* form);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Track {
        QPointer<QWidget> form;
        State state = State::Withdrawn;
        int askedAgain = 0;           // times a form mapped iconic was asked to show
        bool askIconic = false;       // the program maps it iconic on purpose
        std::optional<QPoint> place;  // where its frame goes once it has mapped
    };
    Track& TrackOf(QWidget* form);
    const Track* Find(const QWidget* form) const;
    QWidget* FormOfWindow(QObject* window) const;
    void Shown(Track& t);
    void Reported(QWidget* form, bool iconic);
    void Exposed(QWidget* form);
    void Restack();
    void SettleSoon();

    Listener& listener_;
    std::function<bool(const QWidget*)> isForm_;
    bool attached_ = false;
    bool settlePending_ = false;
    std::vector<Track> tracks_;
    std::vector<QPointer<QWidget>> stack_;
    QPointer<QWidget> active_;
};

}  // namespace qz
