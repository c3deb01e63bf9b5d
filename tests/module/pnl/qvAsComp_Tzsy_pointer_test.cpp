// The view pointer when the view's construction fails: the real view unit, linked with a
// layout that throws the first time it runs (the view's constructor fails half-way).
#include <gtest/gtest.h>

#include "module/pnl/qvAsComp_Tzsy.h"
#include "platform/vcl/panel.h"

namespace {
int g_layoutRuns = 0;
}  // namespace

void TAsCompTzsyFrm::CreateComponents() {
    Panel1 = new TPanel(this);   // something made already, to be freed on the failure
    if (++g_layoutRuns == 1) throw Exception("layout failed");
}

namespace {
TEST(ViewPointer, AFailedConstructionLeavesNoPointerAndTheNextSelectionCreatesTheView) {
    TPanel parent(nullptr);
    try {
        ShowAsCompTzsyFrm(&parent);
        FAIL() << "the failing layout did not fail";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "layout failed");
    }
    EXPECT_EQ(AsCompTzsyFrm, nullptr);
    EXPECT_EQ(parent.ComponentCount(), 0);
    EXPECT_EQ(parent.ControlCount(), 0);

    ShowAsCompTzsyFrm(&parent);
    ASSERT_NE(AsCompTzsyFrm, nullptr);
    EXPECT_EQ(parent.ControlCount(), 1);
    EXPECT_EQ(parent.Controls(0), AsCompTzsyFrm);
    AsCompTzsyFrm->Free();
    EXPECT_EQ(AsCompTzsyFrm, nullptr);
}
}  // namespace
