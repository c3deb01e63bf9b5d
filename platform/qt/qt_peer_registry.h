#pragma once
// Peers of controls the platform does not know: a higher layer (the host) registers a
// maker for its own controls, and the Qt widget backend asks the makers, in the order
// they were added, before the platform's own controls.
#include <memory>

#include "platform/qt/qt_peers.h"

class TControl;

// Answers the peer of `control`, or nullptr when the control is not one of the maker's.
using QtPeerFactory = std::unique_ptr<QtPeer> (*)(TControl& control);

// Adding a maker that is already registered changes nothing; removing one that is not
// registered changes nothing.
QV_API void RegisterQtPeerFactory(QtPeerFactory factory);
QV_API void UnregisterQtPeerFactory(QtPeerFactory factory);

// The first registered maker's answer for `control`; nullptr when none knows it.
std::unique_ptr<QtPeer> MakeRegisteredPeer(TControl& control);
