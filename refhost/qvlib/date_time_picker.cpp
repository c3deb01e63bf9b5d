/*
 * Keeps a picker's date-time value and display options. Each setter returns early on an unchanged
 * value, otherwise stores it before calling Changed. User input enters through UserSetDateTime,
 * which reuses SetDateTime and adds the OnChange call.
 */
#include "hostapi/qvLib.h"

#include "platform/vcl/application.h"

TqvfCommonCalendar::TqvfCommonCalendar(TComponent* owner) : TWinControl(owner) {
    SetColor(clWindow);
    SetTabStop(true);
}

TqvfCommonCalendar::~TqvfCommonCalendar() = default;

void TqvfCommonCalendar::SetCalAlignment(TDTCalAlignment a) {
    if (a == calAlignment_) return;
    calAlignment_ = a;
    Changed(piPickerStyle);
}

TqvfDateTimePicker::TqvfDateTimePicker(TComponent* owner) : TqvfCommonCalendar(owner), value_(DateOf(Now())) {
    SetBounds(0, 0, 186, 21);
}

TqvfDateTimePicker::~TqvfDateTimePicker() = default;

TDateTime TqvfDateTimePicker::GetDate() const { return DateOf(value_); }

void TqvfDateTimePicker::SetDateTime(TDateTime dt) {
    // A date-only picker has no time to show, so it keeps none: GetDate and DateTime agree.
    const TDateTime v = kind_ == dtkDate ? DateOf(dt) : dt;
    if (v == value_) return;
    value_ = v;
    Changed(piPickerDate);
}

void TqvfDateTimePicker::SetKind(TDateTimeKind k) {
    if (k == kind_) return;
    kind_ = k;
    Changed(piPickerStyle);
    // Runs after kind_ is stored, so SetDateTime drops the time: 45000.75 becomes 45000.
    if (kind_ == dtkDate) SetDateTime(value_);
}

void TqvfDateTimePicker::SetDateMode(TDTDateMode m) {
    if (m == dateMode_) return;
    dateMode_ = m;
    Changed(piPickerStyle);
}

void TqvfDateTimePicker::SetDateFormat(TDTDateFormat f) {
    if (f == dateFormat_) return;
    dateFormat_ = f;
    Changed(piPickerStyle);
}

String TqvfDateTimePicker::Text() const { return FormatYMD(value_); }

bool TqvfDateTimePicker::UserSetDateTime(TDateTime dt) {
    if (!AcceptsInput()) return false;
    const TDateTime before = value_;
    SetDateTime(dt);
    // Compares the stored value, not dt: on a date-only picker, another time on the same day
    // changes nothing and fires no OnChange, yet the call still returns true.
    if (value_ != before && OnChange) Application().HandleEvent(this, [this] { OnChange(this); });
    return true;
}
