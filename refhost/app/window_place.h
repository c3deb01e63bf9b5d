#pragma once
// The host's window on the screen: where it goes at start, and where it was at the end.
#include <QSize>
#include <optional>

#include "refhost/app/host_memory.h"

class QWidget;

// Gives `top` its minimum size and, when there is one, the remembered placement: kept
// on a screen that is there now (a window left on a screen since removed comes back on
// the primary one), no larger than that screen's free area and no smaller than the
// minimum; maximised again when it was.
void PlaceWindow(QWidget* top, const std::optional<WindowPlacement>& remembered, QSize minimum);
// Where `top` is now; for a maximised window the place it goes back to.
WindowPlacement PlacementOf(const QWidget* top);
