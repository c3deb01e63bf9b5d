#include "refhost/app/window_place.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void PlaceWindow(QWidget* top, const std::optional<WindowPlacement>& remembered, QSize minimum) {
    top->setMinimumSize(minimum);
    if (!remembered) return;
    QRect r(remembered->left, remembered->top, remembered->width, remembered->height);
    QScreen* screen = QGuiApplication::screenAt(r.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        r.setSize(r.size().boundedTo(area.size()).expandedTo(minimum));
        if (!area.contains(r.center())) r.moveCenter(area.center());
        // Keep the title bar's side reachable.
        r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)));
        r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
    } else {
        r.setSize(r.size().expandedTo(minimum));
    }
    top->setGeometry(r);
    if (remembered->maximized) top->setWindowState(top->windowState() | Qt::WindowMaximized);
}

WindowPlacement PlacementOf(const QWidget* top) {
    const bool maximized = top->isMaximized();
    QRect r = maximized ? top->normalGeometry() : top->geometry();
    if (!r.isValid()) r = top->geometry();
    return {r.left(), r.top(), r.width(), r.height(), maximized};
}
