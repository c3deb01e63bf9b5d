// The end of an import: every step runs once on every path; Finish reports a step's
// failure to the caller, and a failure while the import is left another way is shown
// without replacing the import's own error or ending the process.
#include <gtest/gtest.h>

#include <variant>

#include "module/common/view_support.h"
#include "platform/vcl/ui_backend.h"

namespace {

struct FailingClose : RecordingUiBackend {
    bool fail = true;
    void CloseWait() override {
        RecordingUiBackend::CloseWait();
        if (fail) throw Exception("等待窗口不能关闭");
    }
};

class ImportCleanUp : public ::testing::Test {
protected:
    void SetUp() override { SetUiBackend(&ui); }
    void TearDown() override { SetUiBackend(nullptr); }
    int WaitCloses() const {
        int n = 0;
        for (const auto& e : ui.events) n += std::holds_alternative<RecordingUiBackend::WaitClosed>(e);
        return n;
    }
    // The steps of an import's end: the wait window, then the flag after it.
    auto Steps() {
        return [this](TImportSteps& end) {
            end.Step([] { CloseWaitForm(); });
            end.Step([this] { queried = false; });
        };
    }
    FailingClose ui;
    bool queried = true;
};

TEST_F(ImportCleanUp, FinishRunsEveryStepThenReportsTheFirstFailure) {
    try {
        TImportCleanUp cleanUp("导入对账单数据", Steps());
        cleanUp.Finish();
        ADD_FAILURE() << "the clean-up's failure was dropped";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "等待窗口不能关闭");
    }
    EXPECT_FALSE(queried) << "the step after the one that raised still ran";
    EXPECT_EQ(WaitCloses(), 1) << "the destructor ran the steps again";
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(ImportCleanUp, AFinishedEndWithoutFailureRaisesNothingAndRunsOnce) {
    ui.fail = false;
    {
        TImportCleanUp cleanUp("导入对账单数据", Steps());
        cleanUp.Finish();
    }
    EXPECT_FALSE(queried);
    EXPECT_EQ(WaitCloses(), 1);
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(ImportCleanUp, AStepThatRaisesWhileTheImportsErrorLeavesItKeepsThatError) {
    try {
        TImportCleanUp cleanUp("导入对账单数据", Steps());
        throw EConvertError("“x”不是有效的数值");
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "“x”不是有效的数值");
    }
    EXPECT_EQ(WaitCloses(), 1);
    EXPECT_FALSE(queried) << "the step after the one that raised still ran";
    const auto boxes = ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << "the clean-up's own failure is shown, not lost";
    EXPECT_EQ(boxes[0].text, "等待窗口不能关闭");
    EXPECT_EQ(boxes[0].caption, "导入对账单数据");
    EXPECT_EQ(boxes[0].flags, 48);
}

// An import left by a return without Finish: the steps run and their failure is shown,
// since a destructor may not raise it.
TEST_F(ImportCleanUp, AnEndLeftWithoutFinishShowsItsFailureAndRaisesNothing) {
    EXPECT_NO_THROW({ TImportCleanUp cleanUp("导入对账单数据", Steps()); });
    EXPECT_FALSE(queried);
    EXPECT_EQ(WaitCloses(), 1);
    const auto boxes = ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "等待窗口不能关闭");
}

}  // namespace
