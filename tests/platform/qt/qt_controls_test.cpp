// The peers of the platform's controls: they appear when the form is shown, follow every
// property change, and hand clicks and edits back to the controls' own events.
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "platform/qt/qt_support.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/image_list.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"
#include "platform/vcl/tree_view.h"
#include "qt_fixture.h"

namespace {

// A control's place in its parent as a QRect, for comparison with a widget's geometry.
QRect Bounds(const TControl& c) { return QRect(c.Left(), c.Top(), c.Width(), c.Height()); }

}  // namespace

// The client panel is given what the other two leave over, so its rectangle depends on both of
// them and shows whether the layout as a whole reached the widgets.
TEST_F(QtTest, PeersAreMadeWhenTheFormIsShownAndTakeTheLayoutsGeometry) {
    auto* top = new TPanel(form.get());
    top->SetParent(form.get());
    top->SetAlign(alTop);
    top->SetHeight(89);
    top->SetBevelOuter(bvNone);
    auto* left = new TPanel(form.get());
    left->SetParent(form.get());
    left->SetAlign(alLeft);
    left->SetWidth(185);
    auto* client = new TPanel(form.get());
    client->SetParent(form.get());
    client->SetAlign(alClient);
    auto* button = new TButton(form.get());
    button->SetParent(top);
    button->SetBounds(549, 13, 75, 25);

    // Properties can be set before there is any widget. They are kept in the control and picked up
    // when its peer is made.
    EXPECT_EQ(PeerWidget(*button), nullptr) << "no peer before the form is shown";
    form->Show();
    ASSERT_NE(PeerWidget(*button), nullptr);
    EXPECT_EQ(PeerWidget(*form)->size(), QSize(862, 466)) << "the window's client area";
    for (TControl* c : std::initializer_list<TControl*>{top, left, client, button})
        EXPECT_EQ(PeerWidget(*c)->geometry(), Bounds(*c)) << c->ClassName();
    // What is left beside 185 and below 89 of an 862 by 466 window: 677 by 377.
    EXPECT_EQ(PeerWidget(*client)->geometry(), QRect(185, 89, 862 - 185, 466 - 89));
    // Widgets are nested like their controls. The button's position is relative to the top panel,
    // so a peer made directly in the window would be placed wrongly.
    EXPECT_EQ(PeerWidget(*button)->parentWidget(), PeerWidget(*top));
    // Regression: transparent containers let a view stacked behind show through the front one.
    EXPECT_TRUE(PeerWidget(*client)->autoFillBackground());

    // The window made larger by the user: the layouts place the panels again.
    PeerWidget(*form)->resize(1000, 600);
    // Here the change runs the other way, from the window to the form; the form then lays out its
    // panels, and their new bounds go back to the widgets. The client panel ends up 815 by 511.
    EXPECT_EQ(form->ClientWidth(), 1000);
    EXPECT_EQ(form->ClientHeight(), 600);
    EXPECT_EQ(PeerWidget(*client)->geometry(), QRect(185, 89, 1000 - 185, 600 - 89));
    EXPECT_EQ(PeerWidget(*left)->geometry(), Bounds(*left));
}

// Covers both ways a property gets to a widget: set before the form is shown, and changed
// afterwards while the widget exists.
TEST_F(QtTest, PeersFollowPropertyChanges) {
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    label->SetCaption("选择日期");
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetCaption("查询");
    auto* check = new TCheckBox(form.get());
    check->SetParent(form.get());
    check->SetCaption("只显示有差异项");
    form->SetCaption("电子对账");
    form->Show();

    auto* ql = W<QLabel>(*label);
    auto* qb = W<QPushButton>(*button);
    auto* qc = W<QCheckBox>(*check);
    // The pointers are used from here on, so a missing or differently typed peer must end the
    // test. They are fetched once: the later changes have to arrive at these same widgets.
    ASSERT_TRUE(ql && qb && qc);
    EXPECT_EQ(ql->text(), QString::fromUtf8("选择日期"));
    EXPECT_EQ(qb->text(), QString::fromUtf8("查询"));
    EXPECT_EQ(qc->text(), QString::fromUtf8("只显示有差异项"));
    EXPECT_EQ(PeerWidget(*form)->windowTitle(), QString::fromUtf8("电子对账"));

    button->SetCaption("导入");
    button->SetEnabled(false);
    button->SetHint("请先查询数据再导入比对");
    button->SetBounds(341, 47, 75, 25);
    check->SetChecked(true);
    label->SetVisible(false);
    EXPECT_EQ(qb->text(), QString::fromUtf8("导入"));
    EXPECT_FALSE(qb->isEnabled());
    EXPECT_EQ(qb->toolTip(), QString::fromUtf8("请先查询数据再导入比对"));
    EXPECT_EQ(qb->geometry(), QRect(341, 47, 75, 25));
    EXPECT_TRUE(qc->isChecked());
    // isHidden tells whether the widget itself was hidden, whereas isVisible would also depend on
    // its parents being on screen.
    EXPECT_TRUE(ql->isHidden());
    label->SetVisible(true);
    EXPECT_FALSE(ql->isHidden());

    // Fonts come with fallbacks, so a face the machine lacks still shows Chinese.
    const QFont f = qb->font();
    // A size in pixels keeps the text the same size whatever the screen's resolution. The wanted
    // face stays first in the list, so the fallback is used only where that face has no glyph.
    EXPECT_EQ(f.pixelSize(), 12);
    EXPECT_EQ(f.families().first(), QString::fromUtf8("宋体"));
    EXPECT_TRUE(f.families().contains("WenQuanYi Micro Hei"));
    EXPECT_TRUE(QFontMetrics(f).inFont(QChar(0x67E5))) << "查 has a glyph";
}

// The export button gets caption, enabled state and handler from the action and sets none itself.
// The other button has a plain OnClick, so both routes from a click to code are covered.
TEST_F(QtTest, ButtonEnabledFromItsActionAndAClickRunsTheHandler) {
    TActionList list(form.get());
    auto* action = new TAction(form.get());
    action->SetActionList(&list);
    action->SetCaption("导出");
    int executed = 0, clicked = 0;
    action->OnExecute = [&](TObject*) { ++executed; };
    auto* export_ = new TButton(form.get());
    export_->SetParent(form.get());
    export_->SetAction(action);
    auto* close = new TButton(form.get());
    close->SetParent(form.get());
    close->SetLeft(100);
    close->OnClick = [&](TObject*) { ++clicked; };
    form->Show();

    auto* qe = W<QPushButton>(*export_);
    auto* qc = W<QPushButton>(*close);
    EXPECT_EQ(qe->text(), QString::fromUtf8("导出"));
    QTest::mouseClick(qc, Qt::LeftButton);
    QTest::mouseClick(qe, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(executed, 1);

    // Only the action is switched. The widget has to follow it through the button, and a click on
    // the disabled widget must leave the count at 1.
    action->SetEnabled(false);
    EXPECT_FALSE(qe->isEnabled());
    QTest::mouseClick(qe, Qt::LeftButton);
    EXPECT_EQ(executed, 1);
    action->SetEnabled(true);
    EXPECT_TRUE(qe->isEnabled());
}

// Qt does not support exceptions passing through its event handling, so the peer has to catch them
// before they get there. The user is shown the message instead.
TEST_F(QtTest, AFailingHandlerIsShownAndNeverReachesQt) {
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->OnClick = [](TObject*) { throw EDatabaseError("Field 'x' not found"); };
    form->Show();
    QTest::mouseClick(W<QPushButton>(*button), Qt::LeftButton);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].text, "Field 'x' not found");
}

TEST_F(QtTest, CheckBoxClickTogglesTheControlAndMirroringRaisesNoClick) {
    auto* check = new TCheckBox(form.get());
    check->SetParent(form.get());
    int clicks = 0;
    check->OnClick = [&](TObject*) { ++clicks; };
    form->Show();
    auto* qc = W<QCheckBox>(*check);

    // Aimed at the box near the left edge: a check box reacts only where its box and text are, and
    // the middle of a wide widget may lie outside both.
    QTest::mouseClick(qc, Qt::LeftButton, {}, QPoint(5, qc->height() / 2));
    EXPECT_TRUE(check->Checked());
    EXPECT_EQ(clicks, 1);
    check->SetChecked(false);   // from code: shown, not clicked
    EXPECT_FALSE(qc->isChecked());
    EXPECT_EQ(clicks, 1);

    check->SetEnabled(false);
    // Switches on the widget alone, behind the control's back, so that click does something at
    // all; on a disabled button it has no effect.
    qc->setEnabled(true);   // even if the widget took a click the control refuses it
    qc->click();
    EXPECT_FALSE(check->Checked());
    // By then Qt has already ticked its own box, so refusing the click includes setting the widget
    // back to what the control holds.
    EXPECT_FALSE(qc->isChecked()) << "a refused click puts the box back";
}

// The module's tree: one group node with two leaves; only leaves may be selected, and a
// group node's picture follows its expanded state while it is painted.
class QtTreeTest : public QtTest {
protected:
    void SetUp() override {
        // Comes first, since the form used from here on belongs to the base fixture.
        QtTest::SetUp();
        images = new TImageList(form.get());
        // Four plain pictures in index order: 0 and 1 for the group open and closed, 2 and 3 for a
        // leaf at rest and selected.
        for (QColor c : {Qt::yellow, Qt::darkYellow, Qt::white, Qt::blue}) {
            QImage img(16, 16, QImage::Format_ARGB32);
            img.fill(c);
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
            images->AddPng(std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())));
        }
        tree = new TTreeView(form.get());
        tree->SetParent(form.get());
        tree->SetBounds(0, 0, 185, 400);
        tree->SetImages(images);
        // Refuses a null node as well as one with children. The test for null comes first because
        // HasChildren is called on the node.
        tree->OnChanging = [this](TObject*, TTreeNode* n, bool& allow) {
            allow = n && !n->HasChildren();
            ++changing;
        };
        tree->OnGetSelectedIndex = [this](TObject*, TTreeNode* n) {
            ++askedSelected;
            // Sets the picture while the tree is asking for it, so painting itself changes a node.
            // Leaves are left as they are.
            if (n->HasChildren()) n->SetImageIndex(n->Expanded() ? 0 : 1);
        };
        group = tree->Items().Add(nullptr, "财务对账");
        group->SetImageIndex(0);
        group->SetSelectedIndex(0);
        for (const char* t : {"证券对账", "损益对账"}) {
            TTreeNode* leaf = tree->Items().AddChild(group, t);
            leaf->SetImageIndex(2);
            leaf->SetSelectedIndex(3);
        }
        tree->FullExpand();
        // Chosen before the form is shown, so the peer has to take over a selection that already
        // exists.
        tree->Select(group->Item(0));
        form->Show();
        // Only now is there a widget to fetch.
        qt = W<QTreeWidget>(*tree);
        ASSERT_NE(qt, nullptr);
    }
    // Looks through all levels for the exact text and gives null if no item has it. After a rename
    // the old text finds nothing.
    QTreeWidgetItem* Item(const char* text) {
        auto found = qt->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    TImageList* images = nullptr;
    TTreeView* tree = nullptr;
    TTreeNode* group = nullptr;
    QTreeWidget* qt = nullptr;
    int changing = 0, askedSelected = 0;
};

TEST_F(QtTreeTest, ShowsTheNodesWithTheSelectionOfTheControl) {
    ASSERT_EQ(qt->topLevelItemCount(), 1);
    EXPECT_EQ(qt->topLevelItem(0)->text(0), QString::fromUtf8("财务对账"));
    ASSERT_EQ(qt->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(qt->topLevelItem(0)->isExpanded());
    // Comparing items by address shows that it is the current node itself, not merely one in the
    // same place.
    EXPECT_EQ(qt->currentItem(), Item("证券对账"));
    EXPECT_EQ(qt->indentation(), 19);

    // Selecting from code has to move the widget's current item too.
    tree->Select(group->Item(1));
    EXPECT_EQ(qt->currentItem(), Item("损益对账"));
    group->Item(1)->SetText("损益");
    EXPECT_NE(Item("损益"), nullptr);
    EXPECT_EQ(qt->currentItem(), Item("损益")) << "a rename keeps the selection";
}

TEST_F(QtTreeTest, AClickOnTheGroupNodeIsRefusedAndTheSelectionStays) {
    // visualItemRect is in viewport coordinates, so the click has to go to the viewport and not to
    // the tree widget around it.
    QTest::mouseClick(qt->viewport(), Qt::LeftButton, {}, qt->visualItemRect(Item("财务对账")).center());
    EXPECT_GE(changing, 1) << "the tree was asked";
    EXPECT_EQ(tree->Selected(), group->Item(0));
    // Both sides are checked: the control keeps its node, and the widget must not be left showing
    // the group as current.
    EXPECT_EQ(qt->currentItem(), Item("证券对账"));

    QTest::mouseClick(qt->viewport(), Qt::LeftButton, {}, qt->visualItemRect(Item("损益对账")).center());
    EXPECT_EQ(tree->Selected(), group->Item(1));
    EXPECT_EQ(qt->currentItem(), Item("损益对账"));
}

TEST_F(QtTreeTest, PaintAsksForThePicturesAndCollapsingReachesTheNode) {
    // Reset so that only calls made by the painting below count. The tree is fully expanded, which
    // puts three nodes on view.
    askedSelected = 0;
    Grab(qt);
    EXPECT_GE(askedSelected, 3) << "every visible node's picture is asked while painting";
    EXPECT_EQ(group->ImageIndex(), 0);

    // Collapses the item in the widget, as a user would; the node has to learn of it, since the
    // handler picks the picture from the node's state.
    qt->collapseItem(Item("财务对账"));
    EXPECT_FALSE(group->Expanded());
    Grab(qt);
    // The picture changes only with the second painting, because that is when the handler is asked
    // again.
    EXPECT_EQ(group->ImageIndex(), 1) << "a collapsed group shows picture 1";
    // The opposite direction: the node is expanded from code and the item follows.
    tree->FullExpand();
    EXPECT_TRUE(Item("财务对账")->isExpanded());
}

TEST_F(QtTest, FilenameEditTypingAndWritingBack) {
    auto* edit = new TFilenameEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(81, 49, 200, 21);
    std::vector<String> seen;
    // Takes out quotation marks and writes the text back from inside the change event, so the edit
    // has to bear being set while it is still reporting a change.
    edit->OnChange = [&](TObject*) {
        seen.push_back(edit->Text());
        String t = edit->Text();
        std::erase(t, '"');
        edit->SetText(t);
    };
    form->Show();
    auto* line = PeerWidget(*edit)->findChild<QLineEdit*>();
    auto* browse = PeerWidget(*edit)->findChild<QToolButton*>();
    ASSERT_TRUE(line && browse);
    // QRect's right is the last column inside the rectangle, so one more is the first column after
    // it: the button joins the line without a gap or an overlap.
    EXPECT_EQ(line->geometry().right() + 1, browse->geometry().left());
    EXPECT_EQ(PeerWidget(*edit)->geometry(), QRect(81, 49, 200, 21));

    line->setFocus();
    // The quote is typed first and taken out by the handler, then "a" is added to the emptied
    // line. Had the widget kept the quote, the line would show it in front of the "a".
    QTest::keyClicks(line, "\"a");
    EXPECT_EQ(edit->Text(), "a");
    EXPECT_EQ(line->text(), "a") << "the handler's text is shown, not the typed one";
    edit->SetText("/data/x.xls");
    EXPECT_EQ(line->text(), "/data/x.xls");
    // Setting the text from code raises the change event as well, not only typing.
    EXPECT_EQ(seen.back(), "/data/x.xls");

    // The browse button asks the edit's dialog; the chosen path goes through the edit.
    edit->BrowseDialog = [](const TFilenameEdit& e) { return e.InitialDir() + "/s.xls"; };
    // Set after the dialog function was given; the function reads the folder from the edit when
    // the button is clicked.
    edit->SetInitialDir("/home/u");
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(edit->Text(), "/home/u/s.xls");
    EXPECT_EQ(line->text(), "/home/u/s.xls");
}

// Qt's file dialogs share one "last folder" per process: without a folder of its own the
// browse dialog must not open in the folder an export was just saved to.
TEST_F(QtTest, BrowseOpensInTheEditsFolderOrTheWorkingFolderNeverTheLastDialogs) {
    QTemporaryDir work, exported, statements;
    ASSERT_TRUE(work.isValid() && exported.isValid() && statements.isValid());
    // The working folder belongs to the whole process, so it is noted here and put back at the end
    // for the tests that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    {
        // Completes a real save dialog in another folder, which makes that folder the one Qt
        // remembers.
        QFileDialog save(nullptr, "导出", exported.path());
        save.setOption(QFileDialog::DontUseNativeDialog);
        save.setAcceptMode(QFileDialog::AcceptSave);
        save.selectFile(exported.filePath("a.xlsx"));
        // The timer fires inside the loop that exec runs. accept is protected in QFileDialog, so
        // it is called by name through the meta-object.
        QTimer::singleShot(0, &save, [&save] { QMetaObject::invokeMethod(&save, "accept"); });
        save.exec();
    }
    auto* edit = new TFilenameEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(81, 49, 200, 21);
    form->Show();
    // Tells in which folder the browse dialog opens. The timer must be started before Browse,
    // which does not return until the dialog is closed; the timer reads the folder and then
    // cancels the dialog.
    auto opened = [&] {
        QString folder;
        QTimer::singleShot(0, [&folder] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            folder = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
            dialog->reject();
        });
        edit->Browse();
        return VclStr(folder);
    };
    // Both sides are resolved to canonical paths, since a temporary folder may be reached through
    // a symbolic link and would then compare unequal.
    auto canonical = [](const QTemporaryDir& d) { return VclStr(QFileInfo(d.path()).canonicalFilePath()); };
    EXPECT_EQ(opened(), canonical(work)) << "not the export's " << canonical(exported);
    // With a folder of its own the edit uses that one, although the working folder is unchanged.
    edit->SetInitialDir(VclStr(statements.path()));
    EXPECT_EQ(opened(), canonical(statements));
    QDir::setCurrent(before);
}

// The input alternates description and patterns between bars; Qt wants "name (patterns)" with two
// semicolons between filters and spaces between patterns. Patterns already in the description are
// not repeated, an empty description is replaced by the patterns, and a text without a bar gives
// no filter.
TEST(QtFileFilter, WindowsFiltersBecomeQtNameFilters) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Excel文件  (*.xls) | *.xls", "Excel文件 (*.xls)"},
        {"Text|*.txt;*.csv|All (*.*)|*.*", "Text (*.txt *.csv);;All (*.*)"},
        {"|*.xls", "*.xls (*.xls)"},
        {"", ""},
        {"Broken", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QtFileFilter(c.in), QString::fromUtf8(c.out)) << c.in;
}

// The keys that press a focused button: Enter (either key) as well as Space; others do not.
TEST_F(QtTest, EnterAndSpacePressTheFocusedButton) {
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetCaption("查询");
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    form->Show();
    auto* qb = W<QPushButton>(*button);
    ASSERT_NE(qb, nullptr);
    // Key presses are meant for the button that has the focus, so it is given the focus before any
    // key is sent.
    qb->setFocus();
    // Each case lists how many clicks its key should cause. The keypad's Enter arrives with the
    // keypad modifier and still counts, whereas Return together with Ctrl does not.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    } cases[] = {{Qt::Key_Return, Qt::NoModifier, 1},  {Qt::Key_Enter, Qt::KeypadModifier, 1},
                 {Qt::Key_Space, Qt::NoModifier, 1},   {Qt::Key_Escape, Qt::NoModifier, 0},
                 {Qt::Key_Return, Qt::ControlModifier, 0}, {Qt::Key_A, Qt::NoModifier, 0}};
    for (const Case& c : cases) {
        // Starts every case from zero, so one wrong key does not spoil the cases after it.
        clicks = 0;
        QTest::keyClick(qb, c.key, c.modifiers);
        EXPECT_EQ(clicks, c.clicks) << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }
    // Return is handled apart from Qt's own Space key, so the disabled state is checked for it
    // too.
    button->SetEnabled(false);
    clicks = 0;
    QTest::keyClick(qb, Qt::Key_Return);
    EXPECT_EQ(clicks, 0) << "a disabled button";
}
