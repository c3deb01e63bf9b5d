/*
 * Exercises the application object's event handling: errors thrown by handlers, refused clicks,
 * the idle hook and the action update pass, along with the screen cursor, window ownership and
 * image list checks. A user event enters through Click, runs its handler and any nested events,
 * then the idle hook, then the OnUpdate handlers. An exception from any of these handlers is
 * turned into a message box or passed to OnException, and the run continues. The tests read the
 * results from the recording backend that the shared fixture provides.
 */
#include <string>
#include <vector>

#include "platform/vcl/actions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/image_list.h"
#include "platform/vcl/std_ctrls.h"
#include "tests/platform/vcl/vcl_fixture.h"

namespace {
using Application_ = VclTest;

TEST_F(Application_, AnExceptionInAClickHandlerIsShownAndTheProgramGoesOn) {
    auto* form = new TForm(&Application());
    auto* button = new TButton(form);
    button->SetParent(form);
    int runs = 0;
    button->OnClick = [&](TObject*) {
        // One handler covers both kinds of failure. The first click throws an exception class,
        // whose text is shown; the second throws an int, which has no text, so a fixed message
        // takes its place. Click returns true both times, because the event was accepted even
        // though its handler failed.
        if (++runs == 1) throw EDatabaseError("Field 'en_cb' not found");
        throw 42;   // not an exception class at all
    };
    EXPECT_TRUE(button->Click());
    EXPECT_TRUE(button->Click());
    auto boxes = ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Field 'en_cb' not found");
    EXPECT_EQ(boxes[0].caption, "vcltest");
    EXPECT_EQ(boxes[0].flags, 16);
    EXPECT_EQ(boxes[1].text, "未知的错误");

    // A replacement handler gets the exception instead of the message box.
    std::vector<String> seen;
    Application().OnException = [&](TObject* sender, const std::exception& e) {
        seen.push_back(String(e.what()) + (sender == button ? " from button" : ""));
    };
    button->OnClick = [](TObject*) { throw Exception("again"); };
    button->Click();
    EXPECT_EQ(seen, (std::vector<String>{"again from button"}));
    // The count is still the two boxes from before, which shows that OnException replaces the box
    // and does not add to it.
    EXPECT_EQ(ui.MessageBoxes().size(), 2u);
}

TEST_F(Application_, UserPressOfADisabledOrHiddenControlIsRefused) {
    auto* form = new TForm(&Application());
    auto* button = new TButton(form);
    button->SetParent(form);
    auto* check = new TCheckBox(form);
    check->SetParent(form);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    check->OnClick = [&](TObject*) { ++clicks; };
    // The form has never been shown here, yet the click goes through. Only the control's own flags
    // and a disabled parent lead to a refusal in this test.
    EXPECT_TRUE(button->Click());   // a hidden form does not refuse: batch mode drives it
    button->SetEnabled(false);
    EXPECT_FALSE(button->Click());
    button->SetEnabled(true);
    button->SetVisible(false);
    EXPECT_FALSE(button->Click());
    EXPECT_TRUE(check->Click());
    EXPECT_TRUE(check->Checked());
    // Disabling the form is enough to refuse the check box, whose own flag is untouched. The
    // refusal comes before the toggle, so the box keeps the checked state from its one accepted
    // click.
    form->SetEnabled(false);
    EXPECT_FALSE(check->Click());
    EXPECT_TRUE(check->Checked());
    // One accepted click on the button and one on the check box; the three refused ones never
    // reached a handler.
    EXPECT_EQ(clicks, 2);
}

TEST_F(Application_, CheckBoxClickTogglesBeforeItsHandlerRunsAndSetCheckedRaisesNothing) {
    TCheckBox box(nullptr);
    std::vector<bool> seen;
    box.OnClick = [&](TObject*) { seen.push_back(box.Checked()); };
    box.SetChecked(true);
    box.Click();
    box.Click();
    // SetChecked(true) leaves no entry. The first click then turns the box off before the handler
    // looks, giving false, and the second turns it on again, giving true.
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(Application_, ActionPropertiesReachTheBoundButtonAndTheUpdatePassRunsAfterEachEvent) {
    auto* form = new TForm(&Application());
    auto* frame = new TFrame(form);   // action lists owned deeper than the form count too
    auto* list = new TActionList(frame);
    auto* action = new TAction(frame);
    action->SetActionList(list);
    action->SetCaption("导出");
    action->SetHint("export");
    action->SetImageIndex(3);
    auto* bound = new TButton(frame);
    bound->SetParent(form);
    // Binding copies the caption, hint and image index that the action already has, so the button
    // needs none of its own.
    bound->SetAction(action);
    EXPECT_EQ(bound->Caption(), "导出");
    EXPECT_EQ(bound->Hint(), "export");
    EXPECT_EQ(bound->ImageIndex(), 3);

    bool haveData = false;
    int updates = 0, executes = 0;
    action->OnUpdate = [&](TObject*) {
        ++updates;
        // Enabling goes through the action and from there to the bound button. The handler reads
        // haveData by reference, so a new value takes effect at the next update pass and not
        // before.
        action->SetEnabled(haveData);
    };
    action->OnExecute = [&](TObject*) { ++executes; };
    auto* other = new TButton(form);
    other->SetParent(form);
    other->OnClick = [&](TObject*) { haveData = true; };

    Application().UpdateActions();
    EXPECT_FALSE(bound->Enabled());
    EXPECT_FALSE(bound->Click());
    EXPECT_EQ(executes, 0);
    // The count is taken after the refused click, so the check below holds whether or not a
    // refusal runs a pass of its own.
    int before = updates;
    other->Click();
    EXPECT_EQ(updates, before + 1);   // one pass after the event, none inside it
    EXPECT_TRUE(bound->Enabled());
    EXPECT_TRUE(bound->Click());
    EXPECT_EQ(executes, 1);

    action->Free();   // the button outlives its action
    EXPECT_EQ(bound->Action(), nullptr);
    // With the action gone the button no longer points at it and still accepts a click, so freeing
    // an action before its buttons leaves no dangling pointer.
    EXPECT_TRUE(bound->Click());
}

// The host's idle work follows each user event once, after the handlers (nested events
// included) and before the update pass, so that actions see what it changed.
TEST_F(Application_, IdleRunsOnceAfterTheOutermostEventAndBeforeTheUpdatePass) {
    auto* form = new TForm(&Application());
    auto* list = new TActionList(form);
    auto* action = new TAction(form);
    action->SetActionList(list);
    auto* inner = new TButton(form);
    auto* outer = new TButton(form);
    inner->SetParent(form);
    outer->SetParent(form);
    std::vector<String> log;
    bool idleDone = false;
    action->OnUpdate = [&](TObject*) { log.push_back(idleDone ? "update after idle" : "update"); };
    inner->OnClick = [&](TObject*) { log.push_back("inner"); };
    outer->OnClick = [&](TObject*) {
        log.push_back("outer");
        inner->Click();
    };
    Application().OnIdle = [&](TObject*) {
        log.push_back("idle");
        idleDone = true;
        inner->Click();   // an event raised by the idle work starts no second pass
    };
    outer->Click();
    // The outer click logs itself and then the nested inner click. Only when both are done does
    // the idle hook run, and its own click adds the second "inner" without starting another idle
    // run or update pass. The single update comes last and sees idleDone already set.
    EXPECT_EQ(log, (std::vector<String>{"outer", "inner", "idle", "inner", "update after idle"}));

    Application().OnIdle = [](TObject*) { throw Exception("idle failed"); };
    log.clear();
    inner->Click();
    // idleDone is still true from the first half, hence the same update text although this hook
    // failed. The failure is shown in a box and the update pass follows as usual.
    EXPECT_EQ(log, (std::vector<String>{"inner", "update after idle"})) << "a failing idle hook stops nothing";
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "idle failed");
}

TEST_F(Application_, AFailingUpdateHandlerIsShownAndOtherActionsStillUpdate) {
    auto* form = new TForm(&Application());
    auto* list = new TActionList(form);
    auto* bad = new TAction(form);
    auto* good = new TAction(form);
    bad->SetActionList(list);
    good->SetActionList(list);
    // This action joined the list first, so a pass that walked the list in order and stopped at
    // the first exception would leave goodUpdates at 0.
    bad->OnUpdate = [](TObject*) { throw Exception("update failed"); };
    int goodUpdates = 0;
    good->OnUpdate = [&](TObject*) { ++goodUpdates; };
    Application().UpdateActions();
    EXPECT_EQ(goodUpdates, 1);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "update failed");
}

TEST_F(Application_, ScreenCursorTellsTheBackendOfEachChange) {
    Screen().SetCursor(crHourGlass);
    Screen().SetCursor(crHourGlass);
    Screen().SetCursor(crDefault);
    // Three calls give two events, because setting the cursor that is already active is not passed
    // on.
    ASSERT_EQ(ui.events.size(), 2u);
    EXPECT_EQ(std::get<RecordingUiBackend::Cursor>(ui.events[0]).cursor, -11);
    EXPECT_EQ(std::get<RecordingUiBackend::Cursor>(ui.events[1]).cursor, 0);
}

TEST_F(Application_, DestroyComponentsFreesEveryWindow) {
    auto* f1 = new TForm(&Application());
    new TForm(&Application());
    new TButton(f1);
    Application().DestroyComponents();
    // Only the two forms are owned directly by the application; the button belongs to f1 and goes
    // with it.
    EXPECT_EQ(Application().ComponentCount(), 0);
}

TEST_F(Application_, ImageListTakesOnlyPngPicturesOfItsSize) {
    TImageList list(nullptr);
    // A PNG signature with an IHDR of 16 x 16 (the rest is not checked here).
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0,    0,   0,   16,  0,    0,    0,    16,   8, 6, 0, 0, 0};
    EXPECT_EQ(list.AddPng(png), 0);
    auto wrongSize = png;
    // This byte is part of the width: changing it from 16 to 32 makes the picture 32 x 16 in the
    // message below. The picture number there is the index it would have received, since the first
    // picture got 0.
    wrongSize[19] = 32;
    try {
        list.AddPng(wrongSize);
        FAIL() << "a 32 x 16 picture was taken";
    } catch (const EParseError& e) {
        EXPECT_STREQ(e.what(), "TImageList: picture 1 is 32 x 16, the list holds 16 x 16");
    }
    auto notPng = png;
    notPng[1] = 'X';
    EXPECT_THROW(list.AddPng(notPng), EParseError);
    EXPECT_THROW(list.AddPng(std::vector<uint8_t>(png.begin(), png.begin() + 10)), EParseError);
    // None of the three rejected pictures was kept, so the list still holds the first one and
    // index 1 is out of range.
    EXPECT_EQ(list.Count(), 1);
    EXPECT_THROW(list.Png(1), Exception);
}
}  // namespace
