/*
 * Offers a control to a shared list of function pointers, in order, and stops at the first that
 * returns a peer; an empty list, or makers that all decline, gives nullptr.
 */
#include "platform/qt/qt_peer_registry.h"

#include <algorithm>
#include <vector>

namespace {

// Peers are made on the GUI thread only, as are registrations (window mode's set-up).
std::vector<QtPeerFactory>& Factories() {
    static std::vector<QtPeerFactory> factories;
    return factories;
}

}  // namespace

void RegisterQtPeerFactory(QtPeerFactory factory) {
    auto& list = Factories();
    // MakeRegisteredPeer calls each entry without a check, so a null maker must not get in.
    if (factory && std::find(list.begin(), list.end(), factory) == list.end()) list.push_back(factory);
}

void UnregisterQtPeerFactory(QtPeerFactory factory) {
    auto& list = Factories();
    list.erase(std::remove(list.begin(), list.end(), factory), list.end());
}

std::unique_ptr<QtPeer> MakeRegisteredPeer(TControl& control) {
    for (QtPeerFactory factory : Factories())
        if (auto peer = factory(control)) return peer;
    return nullptr;
}
