/*
 * Creates the views' labels, buttons, date pickers and grid columns with their shared settings,
 * and numbers tab orders. The control makers go through Place, so what they return belongs to the
 * owner passed in; a column belongs to its grid. Callers may adjust the result but must not delete
 * it.
 */
#include "module/common/view_layout.h"

const TFont kViewFont{"宋体", 12, GB2312_CHARSET, clWindowText};

TLabel* PlaceLabel(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int left, int top) {
    TLabel* l = Place<TLabel>(owner, parent, name, left, top);
    l->SetCaption(caption);
    return l;
}

TButton* PlaceButton(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int left, int top,
                     int width, int height) {
    TButton* b = Place<TButton>(owner, parent, name, left, top, width, height);
    b->SetCaption(caption);
    return b;
}

TqvfDateTimePicker* PlaceDatePicker(TComponent* owner, TWinControl* parent, const char* name, int left, int top) {
    auto* p = Place<TqvfDateTimePicker>(owner, parent, name, left, top, 120, 20);
    p->SetKind(dtkDate);
    p->SetDateMode(dmComboBox);
    p->SetDateFormat(dfShort);
    return p;
}

TColumnEh* AddColumn(TDBGridEh* grid, const String& field, const String& title, int width) {
    TColumnEh* c = grid->Columns().Add();
    c->SetFieldName(field);
    c->Title().SetCaption(title);
    c->SetWidth(width);
    return c;
}

void AddMeasureColumns(TDBGridEh* grid, TMeasures measures, bool rightAligned) {
    for (const TMeasure& m : measures) {
        const String caption = m.Caption;
        // A braced list is evaluated left to right, which fixes the column order as statement,
        // own, difference.
        for (TColumnEh* c : {AddColumn(grid, m.EasField(), caption + "|金蝶EAS"), AddColumn(grid, m.FaField(), caption + "|自营"),
                             AddColumn(grid, m.CeField(), caption + "|差额")})
            if (rightAligned) c->SetAlignment(taRightJustify);
    }
}

// Three controls get 0, 1 and 2. Tab order counts within one parent, so pass siblings.
void SetTabOrders(std::initializer_list<TWinControl*> controls) {
    int order = 0;
    for (TWinControl* c : controls) c->SetTabOrder(order++);
}
