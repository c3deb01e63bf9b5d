/*
 * Works out the main window's geometry for its first show and reads it back for the next start.
 * The normal rectangle and the maximised flag are kept apart in both directions, so a window
 * closed while maximised still has a size to return to.
 */
#include "refhost/app/window_place.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
// The views' layouts are made for these client sizes (securities, profit and loss).
constexpr QSize kViewDesignSizes[] = {{1086, 586}, {979, 692}};
// Room for a window manager's frame and title bar around the client area.
constexpr QSize kFrameAllowance(16, 48);
}  // namespace

// Takes the larger width and the larger height separately: 1086 by 692, with the tree's width
// added to the first.
QSize FirstStartSize(int treeWidth) {
    QSize view(0, 0);
    for (const QSize& s : kViewDesignSizes) view = view.expandedTo(s);
    return {treeWidth + view.width(), view.height()};
}

void PlaceWindow(QWidget* top, const std::optional<WindowPlacement>& remembered, QSize minimum, QSize first) {
    top->setMinimumSize(minimum);
    QScreen* primary = QGuiApplication::primaryScreen();
    QRect r;
    bool maximized = false;
    if (!remembered) {
        const QSize size = first.expandedTo(minimum);
        if (!primary) {
            top->resize(size);
            return;
        }
        const QRect area = primary->availableGeometry();
        const QSize framed = size + kFrameAllowance;
        maximized = framed.width() > area.width() || framed.height() > area.height();
        // Cut to the free area even when maximising, so the size gone back to fits the screen.
        r = QRect(QPoint(0, 0), size.boundedTo(area.size()));
        r.moveCenter(area.center());
    } else {
        r = QRect(remembered->left, remembered->top, remembered->width, remembered->height);
        maximized = remembered->maximized;
        QScreen* screen = QGuiApplication::screenAt(r.center());
        if (!screen) screen = primary;
        if (screen) {
            const QRect area = screen->availableGeometry();
            // The minimum is applied last and wins on a screen smaller than it.
            r.setSize(r.size().boundedTo(area.size()).expandedTo(minimum));
            if (!area.contains(r.center())) r.moveCenter(area.center());
            // Keep the title bar's side reachable.
            r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)));
            // QRect's bottom is top + height - 1, hence the + 1: in an area from 0 to 1079, a
            // height of 692 allows a top of at most 388. The inner max keeps the bounds in order
            // when the window is taller than the area.
            r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
        } else {
            r.setSize(r.size().expandedTo(minimum));
        }
    }
    // The normal geometry first: a maximised window goes back to it.
    top->setGeometry(r);
    if (maximized) top->setWindowState(top->windowState() | Qt::WindowMaximized);
}

WindowPlacement PlacementOf(const QWidget* top) {
    const bool maximized = top->isMaximized();
    QRect r = maximized ? top->normalGeometry() : top->geometry();
    // Falls back to the current geometry when there is no valid normal one.
    if (!r.isValid()) r = top->geometry();
    return {r.left(), r.top(), r.width(), r.height(), maximized};
}
