// Peers of controls the platform does not know come from the makers a higher layer registers.
#include <QLabel>

#include "platform/qt/qt_peer_registry.h"
#include "platform/vcl/std_ctrls.h"
#include "qt_fixture.h"

namespace {

class TOwnControl : public TWinControl {
public:
    using TWinControl::TWinControl;
};

int asked = 0;

std::unique_ptr<QtPeer> MakeOwnPeer(TControl& c) {
    ++asked;
    if (dynamic_cast<TOwnControl*>(&c)) return std::make_unique<QtPeer>(c, new QLabel("own"));
    return nullptr;
}

std::unique_ptr<QtPeer> MakeNothing(TControl&) { return nullptr; }

}  // namespace

TEST_F(QtTest, RegisteredMakersGiveTheirControlsPeersUntilRemoved) {
    RegisterQtPeerFactory(MakeNothing);
    RegisterQtPeerFactory(MakeOwnPeer);
    RegisterQtPeerFactory(MakeOwnPeer);   // once is enough
    auto* own = new TOwnControl(form.get());
    own->SetParent(form.get());
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    asked = 0;
    form->Show();
    auto* w = W<QLabel>(*own);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->text(), "own");
    // The platform's own controls keep their peers; the maker was asked once per control
    // the grid did not take (the form, the two controls), not twice.
    EXPECT_NE(W<QLabel>(*label), nullptr);
    EXPECT_EQ(asked, 3);
    form->Hide();

    UnregisterQtPeerFactory(MakeOwnPeer);
    UnregisterQtPeerFactory(MakeNothing);
    asked = 0;
    auto* later = new TOwnControl(form.get());
    later->SetParent(form.get());
    form->Show();
    EXPECT_EQ(asked, 0);
    ASSERT_NE(PeerWidget(*later), nullptr);
    EXPECT_EQ(W<QLabel>(*later), nullptr);
}
