/*
 * Sends Qt enter, leave and mouse-release events straight to a TImageEx and checks what reaches
 * its optional callbacks. Enter and leave each go to their own handler, with the control itself as
 * the sender. Both events are reported as handled even when no handler is set. A mouse-up handler
 * that deletes the control keeps the click handler from running. The suite makes sure a
 * QApplication exists before any widget is built.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>

#include "app/forms/Imageex.h"
#include "tests/support/qt_app.h"

namespace {

class ImageExTest : public ::testing::Test {
protected:
    // Widgets cannot be constructed without a QApplication, so one is ensured once for the whole
    // suite.
    static void SetUpTestSuite() { qz::test::EnsureApplication<QApplication>(); }
};

TEST_F(ImageExTest, EnterAndLeaveFireTheirHandlersWithTheSender) {
    TImageEx image;
    QObject* entered = nullptr;
    QObject* left = nullptr;
    image.OnMouseEnter = [&](QObject* sender) { entered = sender; };
    image.OnMouseLeave = [&](QObject* sender) { left = sender; };
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    EXPECT_TRUE(QApplication::sendEvent(&image, &enter));
    EXPECT_EQ(entered, &image);
    // The enter event alone leaves the leave handler untouched, so the two events are routed to
    // different callbacks.
    EXPECT_EQ(left, nullptr);
    EXPECT_TRUE(QApplication::sendEvent(&image, &leave));
    EXPECT_EQ(left, &image);
}

TEST_F(ImageExTest, WithoutHandlersTheNotificationsAreSwallowed) {
    TImageEx image;
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    EXPECT_TRUE(QApplication::sendEvent(&image, &enter));
    EXPECT_TRUE(QApplication::sendEvent(&image, &leave));
}

// A handler may delete the control on mouse up; nothing of it is used after.
TEST_F(ImageExTest, MouseUpHandlerMayDeleteTheControl) {
    // Created on the heap because the OnMouseUp handler deletes it; a stack object would be
    // destroyed a second time at scope end.
    auto* image = new TImageEx;
    image->resize(10, 10);
    bool clicked = false;
    image->OnMouseUp = [&](QObject* sender, Qt::MouseButton, int, int) { delete sender; };
    image->OnClick = [&](QObject*) { clicked = true; };
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &release);
    // The release at (2, 2) falls inside the 10 by 10 area set above. Once the mouse-up handler
    // has deleted the control, OnClick must not run.
    EXPECT_FALSE(clicked);
}

}  // namespace
