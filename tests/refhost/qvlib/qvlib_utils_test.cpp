/*
 * Checks that qvDateToStr drops the time of day and that qvMsgBox passes text, caption and flags
 * on to the installed backend.
 */
#include <gtest/gtest.h>

#include "hostapi/qvLib.h"
#include "platform/vcl/ui_backend.h"

namespace {

TEST(QvDateToStr, GivesTheDayWithoutTheTime) {
    // 0.999 of a day is 23:58:33, so rounding up would show 2024-06-01.
    EXPECT_EQ(qvDateToStr(TDateTime(EncodeDate(2024, 5, 31).Value + 0.999)), "2024-05-31");
    EXPECT_EQ(qvDateToStr(EncodeDate(1999, 1, 2)), "1999-01-02");
}

TEST(QvMsgBox, GoesToTheInstalledBackend) {
    RecordingUiBackend ui;
    SetUiBackend(&ui);
    qvMsgBox("文件不存在", "导入", 48);
    SetUiBackend(nullptr);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "文件不存在");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "导入");
    EXPECT_EQ(ui.MessageBoxes()[0].flags, 48);
}

}  // namespace
