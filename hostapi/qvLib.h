#pragma once
// The host's utility library (libqvLib.so): settings files, message box, date text.
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

// Path of the host's settings file; the host sets it at start.
QV_API extern String IniFilename;

// Reads a text value; true when the key exists (its value may be empty). A missing,
// unreadable or malformed file answers false and leaves `value` untouched.
QV_API bool ReadIniValue(const String& file, const String& section, const String& key, String& value);
// Reads a whole decimal number (sign allowed) that fits an int; anything else answers
// false and leaves `value` untouched.
QV_API bool ReadIniValue(const String& file, const String& section, const String& key, int& value);
// Writes value.AsString(), keeping every other line of the file as it was; the file is
// replaced atomically and its folder created when missing. The read and the write hold
// an exclusive lock on a lock file beside it, so that concurrent writers lose no key.
// Raises Exception (the file untouched) when the file cannot be read, is malformed, is
// one this user may not write, or cannot be replaced.
QV_API void WriteIniValue(const String& file, const String& section, const String& key, const Variant& value);

// A modal message box; answers the button pressed.
QV_API int qvMsgBox(const String& text, const String& caption, int flags);
// The date text the host's business methods read: YYYY-MM-DD.
QV_API String qvDateToStr(TDateTime d);

// ---------------------------------------------------------------------------
// The host's date picker. It holds one date and time; a date-only picker (Kind dtkDate)
// keeps and shows the day alone.
#include "platform/vcl/controls.h"

enum TDateTimeKind : uint8_t { dtkDate, dtkTime };
enum TDTDateMode : uint8_t { dmComboBox, dmUpDown };
enum TDTDateFormat : uint8_t { dfShort, dfLong };
enum TDTCalAlignment : uint8_t { dtaLeft, dtaRight };

constexpr TPropId piPickerDate = static_cast<TPropId>(piUser + 300);     // the date held
constexpr TPropId piPickerStyle = static_cast<TPropId>(piUser + 301);    // Kind, DateMode, DateFormat, CalAlignment

class QV_API TqvfCommonCalendar : public TWinControl {
public:
    explicit TqvfCommonCalendar(TComponent* owner);
    ~TqvfCommonCalendar() override;

    TDTCalAlignment CalAlignment() const { return calAlignment_; }
    void SetCalAlignment(TDTCalAlignment a);

private:
    TDTCalAlignment calAlignment_ = dtaLeft;
};

class QV_API TqvfDateTimePicker : public TqvfCommonCalendar {
public:
    explicit TqvfDateTimePicker(TComponent* owner);   // 186 x 21, today's date
    ~TqvfDateTimePicker() override;

    // The picked day (time of day removed).
    TDateTime GetDate() const;
    // The date and time held; a date-only picker keeps the day of `dt` alone. Raises no
    // OnChange (as the form loading it does not).
    void SetDateTime(TDateTime dt);
    TDateTime DateTime() const { return value_; }

    TDateTimeKind Kind() const { return kind_; }
    void SetKind(TDateTimeKind k);
    TDTDateMode DateMode() const { return dateMode_; }
    void SetDateMode(TDTDateMode m);
    TDTDateFormat DateFormat() const { return dateFormat_; }
    void SetDateFormat(TDTDateFormat f);

    // The date as the picker shows it: YYYY-MM-DD (the host's short date format).
    String Text() const;

    // The user picked a date (the peer, the batch driver): refused (false) unless
    // AcceptsInput(); otherwise SetDateTime, then OnChange inside the application's
    // handling of errors when the value changed.
    bool UserSetDateTime(TDateTime dt);
    TNotifyEvent OnChange;

private:
    TDateTime value_{};
    TDateTimeKind kind_ = dtkDate;
    TDTDateMode dateMode_ = dmComboBox;
    TDTDateFormat dateFormat_ = dfShort;
};
