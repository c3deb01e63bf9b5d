/*
 * Checks which part of a TDateTime the date picker keeps and when OnChange fires: the bare day in
 * date kind, day and time in time kind, and the event for user picks but not for values set by
 * code. The pickers have no owner, so both tests end with Free.
 */
#include <gtest/gtest.h>

#include "hostapi/qvLib.h"

namespace {

TEST(DateTimePickerTest, HoldsTheDayOnlyAndRaisesChangeForUserPicks) {
    TqvfDateTimePicker* p = new TqvfDateTimePicker(nullptr);
    int changes = 0;
    p->OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, p);
        ++changes;
    };
    const TDateTime afternoon = EncodeDateTime(2024, 5, 31, 15, 30, 0);
    p->SetDateTime(afternoon);
    EXPECT_EQ(p->GetDate(), EncodeDate(2024, 5, 31));
    EXPECT_EQ(p->DateTime(), EncodeDate(2024, 5, 31));
    EXPECT_EQ(p->Text(), "2024-05-31");
    EXPECT_EQ(changes, 0);   // set by code

    // The result says the value was accepted, not that it changed.
    EXPECT_TRUE(p->UserSetDateTime(EncodeDateTime(2024, 5, 31, 9, 0, 0)));   // same day
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(p->UserSetDateTime(EncodeDate(2012, 3, 29)));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(p->GetDate(), EncodeDate(2012, 3, 29));

    p->SetEnabled(false);
    EXPECT_FALSE(p->UserSetDateTime(EncodeDate(2000, 1, 1)));
    EXPECT_EQ(p->GetDate(), EncodeDate(2012, 3, 29));

    // Before 1899-12-30 the day is still the one shown.
    p->SetDateTime(TDateTime(-1.25));
    // The fraction is the time of day even below zero: -1.25 is day -1 at 06:00, where rounding
    // down to -2 would show 1899-12-28.
    EXPECT_EQ(p->Text(), "1899-12-29");
    p->Free();
}

TEST(DateTimePickerTest, TimeKindKeepsTheTimeButGetDateIsStillTheDay) {
    TqvfDateTimePicker* p = new TqvfDateTimePicker(nullptr);
    p->SetKind(dtkTime);
    const TDateTime t = EncodeDateTime(2024, 5, 31, 15, 30, 0);
    p->SetDateTime(t);
    EXPECT_EQ(p->DateTime(), t);
    EXPECT_EQ(p->GetDate(), EncodeDate(2024, 5, 31));
    p->SetKind(dtkDate);
    EXPECT_EQ(p->DateTime(), EncodeDate(2024, 5, 31));
    p->Free();
}

}  // namespace
