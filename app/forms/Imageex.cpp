#include "app/forms/Imageex.h"

#include <QMouseEvent>
#include <QPointer>

TImageEx::TImageEx(QWidget* owner) : QLabel(owner) {
    // Moves are reported without a button pressed, too.
    setMouseTracking(true);
}

TImageEx::~TImageEx() = default;

bool TImageEx::event(QEvent* e) {
    // Enter and leave end here: they are not passed on to the base control.
    if (e->type() == QEvent::Enter) {
        if (OnMouseEnter)
            OnMouseEnter(this);
        return true;
    }
    if (e->type() == QEvent::Leave) {
        if (OnMouseLeave)
            OnMouseLeave(this);
        return true;
    }
    return QLabel::event(e);
}

void TImageEx::mousePressEvent(QMouseEvent* e) {
    m_afterDblClick = false;
    if (OnMouseDown) {
        const QPoint p = e->position().toPoint();
        OnMouseDown(this, e->button(), p.x(), p.y());
    }
}

void TImageEx::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // The handler may delete this control (a page torn down on mouse up).
    QPointer<TImageEx> self(this);
    if (OnMouseUp)
        OnMouseUp(this, e->button(), p.x(), p.y());
    if (self.isNull())
        return;
    // A click is a press and release of the left button over the control;
    // a double click's second release makes no second click.
    const bool afterDblClick = m_afterDblClick;
    m_afterDblClick = false;
    if (e->button() == Qt::LeftButton && !afterDblClick && rect().contains(p) && OnClick)
        OnClick(this);
}

void TImageEx::mouseMoveEvent(QMouseEvent* e) {
    if (OnMouseMove) {
        const QPoint p = e->position().toPoint();
        OnMouseMove(this, e->buttons(), p.x(), p.y());
    }
}

void TImageEx::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_afterDblClick = true;
    if (OnDblClick)
        OnDblClick(this);
}
