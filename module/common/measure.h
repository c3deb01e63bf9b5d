#pragma once
// A reconciled amount of a view, and what each view derives from its list of them: the
// three field names, the difference filter, the amount formats and the highlight test.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/data/ado_dataset.h"

// One measure: its code forms the fields en_<code>_eas (statement), _fa (own) and _ce
// (difference); its caption is the upper title line of its three grid columns.
struct TMeasure {
    const char* Code;
    const char* Caption;

    String EasField() const;
    String FaField() const;
    String CeField() const;
};

using TMeasures = std::span<const TMeasure>;

// The display format of every amount.
inline constexpr const char* kAmountFormat = "#,##0.00###";

// How a view writes its difference filter: each term is the difference field followed
// by Test; FirstJoin stands between the first two terms, Join between the later ones,
// and End after the last. The texts are kept byte for byte as each view has them.
struct TDiffFilterSpelling {
    const char* Test;
    const char* FirstJoin;
    const char* Join;
    const char* End;
};

// The filter that lets a row pass when one of the measures' difference fields is not 0,
// the terms in measure order.
String DiffFilter(TMeasures measures, const TDiffFilterSpelling& spelling);

// Gives every amount field of the open dataset the amount format, measure by measure,
// statement, own and difference field in turn (EDatabaseError for a missing field).
void SetAmountFormats(const TADODataSet* dataset, TMeasures measures);

// The difference fields of one dataset, kept while its fields stand: the highlight runs
// for every cell drawn, so a lookup by name per cell would be paid over and over.
class TDifferenceFields {
public:
    // AllAtOnce: every field is looked up as soon as the dataset's fields are new, so a
    // missing one raises on every row. AsNeeded: a field is looked up when the test first
    // reaches it, so a row that differs before a missing field is still marked.
    enum class TLookup { AllAtOnce, AsNeeded };

    TDifferenceFields(TMeasures measures, TLookup lookup);

    // Whether the current record holds a difference other than exactly 0, the fields
    // read as floating-point numbers in measure order (an empty one reads as 0).
    bool AnyDifference(const TADODataSet* dataset);

private:
    TField* Field(const TADODataSet* dataset, size_t i);

    TMeasures measures_;
    TLookup lookup_;
    uint64_t generation_ = 0;   // FieldsGeneration is never 0
    std::vector<TField*> fields_;
};
