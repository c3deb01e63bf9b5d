// The end of an import: every step runs on every path, and a step that raises while the
// import's own error is leaving it does not replace that error or end the process.
#include <gtest/gtest.h>

#include <variant>

#include "module/common/view_support.h"
#include "platform/data/ado_connection.h"
#include "platform/vcl/ui_backend.h"

namespace {

struct FailingClose : RecordingUiBackend {
    void CloseWait() override {
        RecordingUiBackend::CloseWait();
        throw Exception("等待窗口不能关闭");
    }
};

class ImportCleanUp : public ::testing::Test {
protected:
    void SetUp() override { SetUiBackend(&ui); }
    void TearDown() override { SetUiBackend(nullptr); }
    bool WaitClosed() const {
        for (const auto& e : ui.events)
            if (std::holds_alternative<RecordingUiBackend::WaitClosed>(e)) return true;
        return false;
    }
    FailingClose ui;
    TADODataSet statement{nullptr};
    TADOConnection connection{nullptr};
    bool queried = true;
};

TEST_F(ImportCleanUp, AStepThatRaisesWhileTheImportsErrorLeavesItKeepsThatError) {
    for (auto order : {TImportCleanUp::TOrder::WaitWindowThenFlag, TImportCleanUp::TOrder::FlagThenWaitWindow}) {
        queried = true;
        ui.Clear();
        try {
            TImportCleanUp cleanUp(order, queried, &statement, &connection);
            throw EConvertError("“x”不是有效的数值");
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "“x”不是有效的数值");
        }
        EXPECT_TRUE(WaitClosed());
        EXPECT_FALSE(queried) << "the step after the one that raised still ran";
    }
}

TEST_F(ImportCleanUp, AStepThatRaisesAfterAFinishedImportReachesTheCaller) {
    try {
        TImportCleanUp cleanUp(TImportCleanUp::TOrder::WaitWindowThenFlag, queried, &statement, &connection);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "等待窗口不能关闭");
        return;
    }
    ADD_FAILURE() << "the clean-up's failure was dropped";
}

}  // namespace
