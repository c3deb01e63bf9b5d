// The view pointer when the view's construction fails: the real view unit, linked with a
// layout that throws the first time it runs (the view's constructor fails half-way).
#include <gtest/gtest.h>

#include "module/securities/qvAsComp_Zq.h"
#include "platform/vcl/panel.h"

namespace {
int g_layoutRuns = 0;
}  // namespace

void TAsCompZqFrm::CreateComponents() {
    Panel1 = new TPanel(this);   // something made already, to be freed on the failure
    if (++g_layoutRuns == 1) throw Exception("layout failed");
}

namespace {
TEST(ViewPointer, AFailedConstructionLeavesNoPointerAndTheNextSelectionCreatesTheView) {
    TPanel parent(nullptr);
    try {
        ShowAsCompZqFrm(&parent);
        FAIL() << "the failing layout did not fail";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "layout failed");
    }
    EXPECT_EQ(AsCompZqFrm, nullptr);
    EXPECT_EQ(parent.ComponentCount(), 0);
    EXPECT_EQ(parent.ControlCount(), 0);

    ShowAsCompZqFrm(&parent);
    ASSERT_NE(AsCompZqFrm, nullptr);
    EXPECT_EQ(parent.ControlCount(), 1);
    EXPECT_EQ(parent.Controls(0), AsCompZqFrm);
    AsCompZqFrm->Free();
    EXPECT_EQ(AsCompZqFrm, nullptr);
}
}  // namespace
