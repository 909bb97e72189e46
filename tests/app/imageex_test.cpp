/*
 * Checks that TImageEx turns Qt enter and leave events into calls of its OnMouseEnter and
 * OnMouseLeave handlers, with itself as sender, and that QApplication::sendEvent reports both
 * events as handled even when no handler is set.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>

#include "app/Imageex.h"

namespace {

class ImageExTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // These are static because QApplication keeps referring to argc and argv while it lives;
        // the instance is created once and stays alive for the whole suite.
        static int argc = 1;
        static char name[] = "imageex_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
    }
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

}  // namespace
