#pragma once
// A dataset's field: the value of one column in the dataset's current record.
// Fields belong to their dataset; they are made when it opens and freed when it
// closes, so a TField* is valid only while the dataset stays open on one recordset.
#include <memory>
#include <vector>

#include "platform/data/recordset.h"

class TADODataSet;

class QV_API TField {
public:
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const String& FieldName() const { return def_.Name; }
    TFieldType DataType() const { return def_.DataType; }
    int Index() const { return index_; }           // position among the dataset's fields
    TADODataSet* DataSet() const { return dataset_; }
    bool IsNumeric() const { return def_.DataType == ftFloat || def_.DataType == ftInteger; }

    // Reading the current record (the edit buffer while editing or inserting). A null
    // value reads as "" / 0 / false; no current record reads as null.
    bool IsNull() const;
    const Variant& Value() const;   // the stored value itself; null stays null
    Variant AsVariant() const;      // null gives Variant::Null()
    String AsString() const;        // numbers in general format (15 digits), booleans True/False
    double AsFloat() const;         // a text converts or raises EConvertError
    int64_t AsInteger() const;      // a double is rounded half to even
    bool AsBoolean() const;
    TDateTime AsDateTime() const;

    // Writing needs the dataset in edit or insert state (EDatabaseError otherwise); the
    // value is converted to the field's type (EConvertError when it cannot be).
    void SetAsVariant(const Variant& v);   // null or empty clears
    void SetAsVariant(Variant&& v);        // the same, the value moved in when it suits the field
    void SetAsString(const String& s);     // "" clears a field that is not text
    void SetAsFloat(double v);
    void SetAsInteger(int64_t v);
    void SetAsBoolean(bool v);
    void SetAsDateTime(TDateTime v);
    void Clear();

    // Used by DisplayText of numeric fields (FormatFloat); ignored for other types.
    const String& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const String& f) { displayFormat_ = f; }
    // "" for null; FormatFloat(DisplayFormat) for a numeric field with a format;
    // otherwise AsString.
    String DisplayText() const;
    // The same for `v` as if it were the field's value (for a reader of stored rows).
    String DisplayTextOf(const Variant& v) const;

private:
    friend class TADODataSet;
    TField(TADODataSet* ds, int index, TFieldDef def) : dataset_(ds), index_(index), def_(std::move(def)) {}

    TADODataSet* dataset_;
    int index_;
    TFieldDef def_;
    String displayFormat_;
};

// The dataset's fields in recordset order.
class QV_API TFields {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TField* operator[](int i) const;   // EDatabaseError when i is out of range

private:
    friend class TADODataSet;
    std::vector<std::unique_ptr<TField>> items_;
};

// Conversions that fields make, for the dataset's own use and its tests.
QV_API String FloatToStrGeneral(double v);   // FloatToStr: 15 significant digits, "0.00001", "1.5E20"
QV_API String FieldText(const Variant& v);   // a value as AsString shows it; null gives ""
QV_API Variant ConvertToFieldType(const Variant& v, TFieldType t);
