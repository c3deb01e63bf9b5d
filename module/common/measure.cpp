/*
 * Derives each measure's field names, formats its amounts and tests the current record for a
 * difference, keeping the field pointers found until the dataset's field generation changes.
 */
#include "module/common/measure.h"

#include <algorithm>

namespace {
// Code "x" with source "_ce" gives "en_x_ce".
String FieldName(const TMeasure& m, const char* source) { return String("en_") + m.Code + source; }
}  // namespace

String TMeasure::EasField() const { return FieldName(*this, "_eas"); }
String TMeasure::FaField() const { return FieldName(*this, "_fa"); }
String TMeasure::CeField() const { return FieldName(*this, "_ce"); }

void SetAmountFormats(const TADODataSet* dataset, TMeasures measures) {
    for (const TMeasure& m : measures) {
        dataset->FieldByName(m.EasField())->SetDisplayFormat(kAmountFormat);
        dataset->FieldByName(m.FaField())->SetDisplayFormat(kAmountFormat);
        dataset->FieldByName(m.CeField())->SetDisplayFormat(kAmountFormat);
    }
}

TDifferenceFields::TDifferenceFields(TMeasures measures) : measures_(measures), fields_(measures.size(), nullptr) {}

TField* TDifferenceFields::Field(const TADODataSet* dataset, size_t i) {
    // Null marks a field not yet looked up; when the lookup raises, the slot stays null and the
    // next call tries again.
    if (!fields_[i]) fields_[i] = dataset->FieldByName(measures_[i].CeField());
    return fields_[i];
}

bool TDifferenceFields::AnyDifference(const TADODataSet* dataset) {
    // Pointers from an earlier generation must not be used; starting at 0 makes the first call
    // enter here too.
    if (generation_ != dataset->FieldsGeneration()) {
        std::fill(fields_.begin(), fields_.end(), nullptr);
        generation_ = dataset->FieldsGeneration();
    }
    for (size_t i = 0; i < fields_.size(); ++i)
        if (Field(dataset, i)->AsFloat() != 0) return true;
    return false;
}
