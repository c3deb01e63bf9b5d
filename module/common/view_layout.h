#pragma once
// The small makers the views' layouts place their controls with (the common components
// are made by TAsCompViewFrm, view_frame_layout.cpp); a view's layout file keeps the
// positions, captions and what is its own.
#include <initializer_list>

#include "module/common/measure.h"
#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/data/ado_connection.h"
#include "platform/data/ado_dataset.h"
#include "platform/data/data_source.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"

// The font of the views and of their grids' titles and footers.
extern const TFont kViewFont;

// A control owned by `owner`, named, in `parent`, at left/top with its own size.
template <class C>
C* Place(TComponent* owner, TWinControl* parent, const char* name, int left, int top) {
    C* c = new C(owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(left, top, c->Width(), c->Height());
    return c;
}

// The same with the given size.
template <class C>
C* Place(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height) {
    C* c = new C(owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

TLabel* PlaceLabel(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int left, int top);
TButton* PlaceButton(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int left, int top,
                     int width, int height);
// A date picker, 120 × 20, for a date only with a drop-down calendar and the short format.
TqvfDateTimePicker* PlaceDatePicker(TComponent* owner, TWinControl* parent, const char* name, int left, int top);

// A grid column 120 wide unless told otherwise.
TColumnEh* AddColumn(TDBGridEh* grid, const String& field, const String& title, int width = 120);
// Each measure's three columns in measure order: statement "<caption>|金蝶EAS", own
// "<caption>|自营", difference "<caption>|差额", 120 wide, cells right-aligned on request.
void AddMeasureColumns(TDBGridEh* grid, TMeasures measures, bool rightAligned);

// The tab order of `controls`, from 0 in the order given.
void SetTabOrders(std::initializer_list<TWinControl*> controls);
