// The image control every image button of the forms is made of: a picture
// that also reports when the mouse enters and leaves it.
#pragma once

#include <QLabel>
#include <functional>

class TImageEx : public QLabel {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton button, int x, int y)>;
    using TMouseMoveEvent =
        std::function<void(QObject* sender, Qt::MouseButtons buttons, int x, int y)>;

    explicit TImageEx(QWidget* owner = nullptr);
    ~TImageEx() override;

    // The two events this control adds; unset handlers mean the notification
    // is simply swallowed.
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    // The ordinary events of the image control it extends.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    // The pointer moves over the control (pressed or not).
    TMouseMoveEvent OnMouseMove;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool m_afterDblClick = false;  // the release that ends a double click is no click
};
