// The host's window goes back where the user left it, within the screens there are now.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "refhost/app/window_place.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "window_place_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

const QSize kMinimum(300, 200);
const QSize kFirst(400, 300);

TEST(WindowPlace, RememberedPlacementIsKeptOnAScreenAndAboveTheMinimum) {
    App();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(area.width(), 500);
    ASSERT_GE(area.height(), 400);
    struct Case {
        const char* name;
        WindowPlacement saved;
        QRect expected;
    } cases[] = {
        {"as left", {area.left() + 40, area.top() + 30, 420, 260, false}, QRect(area.left() + 40, area.top() + 30, 420, 260)},
        {"below the minimum", {area.left() + 10, area.top() + 10, 100, 50, false}, QRect(area.topLeft() + QPoint(10, 10), kMinimum)},
        {"on a screen that is gone", {area.right() + 5000, area.top() + 10, 320, 220, false},
         QRect(QPoint(0, 0), QSize(320, 220)).translated(area.center() - QRect(QPoint(0, 0), QSize(320, 220)).center())},
        {"larger than the screen", {area.left(), area.top(), area.width() * 3, area.height() * 3, false}, area},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w;
        // What the window asks the window system for at its first show.
        PlaceWindow(&w, c.saved, kMinimum, kFirst);
        EXPECT_EQ(w.minimumSize(), kMinimum);
        EXPECT_EQ(w.geometry(), c.expected);
        const WindowPlacement now = PlacementOf(&w);
        EXPECT_EQ(QRect(now.left, now.top, now.width, now.height), c.expected);
        EXPECT_FALSE(now.maximized);
    }
}

TEST(WindowPlace, MaximisedAgainAndRemembersWhereItGoesBack) {
    App();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget w;
    const QRect normal(area.left() + 20, area.top() + 20, 400, 300);
    PlaceWindow(&w, WindowPlacement{normal.left(), normal.top(), normal.width(), normal.height(), true}, kMinimum,
                kFirst);
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isMaximized(); }, 2000));
    const WindowPlacement now = PlacementOf(&w);
    EXPECT_TRUE(now.maximized);
    EXPECT_EQ(QRect(now.left, now.top, now.width, now.height), normal);
}

TEST(WindowPlace, NothingRememberedOpensAtTheFirstSizeCentredOrMaximisedWhenItDoesNotFit) {
    App();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        QWidget w;
        PlaceWindow(&w, std::nullopt, kMinimum, kFirst);
        EXPECT_EQ(w.geometry(), QRect(QPoint(0, 0), kFirst).translated(area.center() - QRect(QPoint(0, 0), kFirst).center()));
        EXPECT_FALSE(w.isMaximized());
        EXPECT_EQ(w.minimumSize(), kMinimum);
        w.show();
        w.resize(100, 100);
        EXPECT_EQ(w.size(), kMinimum) << "never smaller than the minimum";
    }
    for (const QSize first : {area.size(), area.size() + QSize(200, 0), area.size() + QSize(0, 200)}) {
        SCOPED_TRACE(first.width());
        QWidget w;
        PlaceWindow(&w, std::nullopt, kMinimum, first);
        w.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isMaximized(); }, 2000));
        const WindowPlacement now = PlacementOf(&w);
        EXPECT_TRUE(now.maximized);
        EXPECT_TRUE(area.contains(QRect(now.left, now.top, now.width, now.height)));
    }
}

}  // namespace
