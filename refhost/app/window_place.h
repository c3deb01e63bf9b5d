#pragma once
// The host's window on the screen: where it goes at start, and where it was at the end.
#include <QSize>
#include <optional>

#include "refhost/app/host_memory.h"

class QWidget;

// The client size of the first start: the tree beside the larger of the views' design
// sizes in each direction, so that either view shows whole.
QSize FirstStartSize(int treeWidth);

// Gives `top` its minimum size and its place for the first show: called before the window
// is shown, so that the window manager maps it where and as it is asked, which a change
// made after the map races. With a remembered placement: kept on a screen that is there
// now (a window left on a screen since removed comes back on the primary one), no larger
// than that screen's free area and no smaller than the minimum; maximised again when it
// was, over that normal geometry. Without one: `first`, centred on the primary screen,
// or maximised when that screen cannot hold it with a frame around it.
void PlaceWindow(QWidget* top, const std::optional<WindowPlacement>& remembered, QSize minimum, QSize first);

// Where `top` is now; for a maximised window the normal geometry it goes back to.
WindowPlacement PlacementOf(const QWidget* top);
