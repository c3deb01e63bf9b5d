/*
 * Checks how a file name edit control raises change events, reports handler errors and browses for
 * a file. The fixture installs a recording backend, so message boxes become data that a test can
 * read, and it frees the control before taking the backend away. Text arrives by three routes,
 * SetText, UserSetText and Browse, and the tests follow each to the control's OnChange handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/rx/filename_edit.h"
#include "platform/vcl/application.h"
#include "platform/vcl/ui_backend.h"

namespace {

class FilenameEditTest : public ::testing::Test {
protected:
    void SetUp() override { SetUiBackend(&ui); }
    void TearDown() override {
        // The control goes first, while the backend it may still report to is installed. Clearing
        // the dialog matters because it is process-wide: a lambda left there would hold references
        // to locals of a finished test.
        edit->Free();
        SetUiBackend(nullptr);
        SetFilenameDialog(nullptr);
    }
    TFilenameEdit* edit = new TFilenameEdit(nullptr);
    RecordingUiBackend ui;
    std::vector<String> changes;   // the text seen by each OnChange
};

TEST_F(FilenameEditTest, OnlyADifferentValueRaisesChange) {
    edit->OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, edit);
        changes.push_back(edit->Text());
    };
    edit->SetText("/data/a.xls");
    edit->SetText("/data/a.xls");
    edit->SetText("");
    edit->SetText("");
    // The second and fourth calls repeat the current text and add nothing. Clearing the text
    // counts as a change, so four calls give two entries.
    EXPECT_EQ(changes, (std::vector<String>{"/data/a.xls", ""}));
}

TEST_F(FilenameEditTest, WriteBackFromTheHandlerRaisesOnceMoreAndStops) {
    // The handler of the views: strip the quotes and write the text back.
    edit->OnChange = [&](TObject*) {
        changes.push_back(edit->Text());
        String t = edit->Text();
        t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
        // This call re-enters the handler. The quoted text gives the first entry and the stripped
        // text the second; on that second run nothing is left to strip, SetText gets the value
        // already held, and the recursion ends.
        edit->SetText(t);
    };
    edit->SetText("\"/data/a b.xls\"");
    EXPECT_EQ(changes, (std::vector<String>{"\"/data/a b.xls\"", "/data/a b.xls"}));
    EXPECT_EQ(edit->Text(), "/data/a b.xls");
}

TEST_F(FilenameEditTest, UserEditRunsInsideTheDefaultHandlingOfErrors) {
    edit->OnChange = [&](TObject*) { throw Exception("cannot store the folder"); };
    EXPECT_TRUE(edit->UserSetText("/x/y.xls"));
    // The text is stored before the handler runs and is not rolled back when the handler throws,
    // and UserSetText still reports success.
    EXPECT_EQ(edit->Text(), "/x/y.xls");
    const auto boxes = ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "cannot store the folder");

    edit->SetEnabled(false);
    EXPECT_FALSE(edit->UserSetText("/other"));
    EXPECT_EQ(edit->Text(), "/x/y.xls");
}

TEST_F(FilenameEditTest, BrowseAsksTheDialogWithFolderAndFilter) {
    edit->SetInitialDir("/statements");
    edit->SetFilter("Excel文件  (*.xls) | *.xls");
    edit->OnChange = [&](TObject*) { changes.push_back(edit->Text()); };

    EXPECT_FALSE(edit->Browse());   // headless, no dialog anywhere

    String answer = "/statements/s.xls";
    String askedDir, askedFilter;
    // The lambda reads answer by reference, so assigning to it later changes what the dialog
    // replies without installing a new one.
    SetFilenameDialog([&](const TFilenameEdit& e) {
        askedDir = e.InitialDir();
        askedFilter = e.Filter();
        return answer;
    });
    EXPECT_TRUE(edit->Browse());
    EXPECT_EQ(askedDir, "/statements");
    EXPECT_EQ(askedFilter, "Excel文件  (*.xls) | *.xls");
    EXPECT_EQ(edit->Text(), "/statements/s.xls");

    answer = "";   // cancelled
    EXPECT_FALSE(edit->Browse());
    EXPECT_EQ(edit->Text(), "/statements/s.xls");

    // The control's own dialog comes before the process-wide one.
    edit->BrowseDialog = [](const TFilenameEdit&) { return String("/own/t.xls"); };
    EXPECT_TRUE(edit->Browse());
    // The cancelled call left no entry, so only the two accepted answers appear.
    EXPECT_EQ(changes, (std::vector<String>{"/statements/s.xls", "/own/t.xls"}));
}

}  // namespace
