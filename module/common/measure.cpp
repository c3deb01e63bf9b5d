#include "module/common/measure.h"

#include <algorithm>

namespace {
String FieldName(const TMeasure& m, const char* source) { return String("en_") + m.Code + source; }
}  // namespace

String TMeasure::EasField() const { return FieldName(*this, "_eas"); }
String TMeasure::FaField() const { return FieldName(*this, "_fa"); }
String TMeasure::CeField() const { return FieldName(*this, "_ce"); }

String DiffFilter(TMeasures measures, const TDiffFilterSpelling& spelling) {
    String filter;
    for (size_t i = 0; i < measures.size(); ++i) {
        if (i > 0) filter += i == 1 ? spelling.FirstJoin : spelling.Join;
        filter += measures[i].CeField();
        filter += spelling.Test;
    }
    filter += spelling.End;
    return filter;
}

void SetAmountFormats(const TADODataSet* dataset, TMeasures measures) {
    for (const TMeasure& m : measures) {
        dataset->FieldByName(m.EasField())->SetDisplayFormat(kAmountFormat);
        dataset->FieldByName(m.FaField())->SetDisplayFormat(kAmountFormat);
        dataset->FieldByName(m.CeField())->SetDisplayFormat(kAmountFormat);
    }
}

TDifferenceFields::TDifferenceFields(TMeasures measures, TLookup lookup)
    : measures_(measures), lookup_(lookup), fields_(measures.size(), nullptr) {}

TField* TDifferenceFields::Field(const TADODataSet* dataset, size_t i) {
    if (!fields_[i]) fields_[i] = dataset->FieldByName(measures_[i].CeField());
    return fields_[i];
}

bool TDifferenceFields::AnyDifference(const TADODataSet* dataset) {
    if (generation_ != dataset->FieldsGeneration()) {
        std::fill(fields_.begin(), fields_.end(), nullptr);
        if (lookup_ == TLookup::AllAtOnce)
            for (size_t i = 0; i < fields_.size(); ++i) Field(dataset, i);
        // Only once every wanted field was found: a lookup that raised is tried again.
        generation_ = dataset->FieldsGeneration();
    }
    for (size_t i = 0; i < fields_.size(); ++i)
        if (Field(dataset, i)->AsFloat() != 0) return true;
    return false;
}
