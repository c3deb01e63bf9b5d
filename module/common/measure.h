#pragma once
// A reconciled amount of a view, and what each view derives from its list of them: the
// three field names, the amount formats and the highlight test.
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

// Gives every amount field of the open dataset the amount format, measure by measure,
// statement, own and difference field in turn (EDatabaseError for a missing field).
void SetAmountFormats(const TADODataSet* dataset, TMeasures measures);

// The difference fields of one dataset, kept while its fields stand: the highlight runs
// for every cell drawn, so a lookup by name per cell would be paid over and over.
class TDifferenceFields {
public:
    explicit TDifferenceFields(TMeasures measures);

    // Whether the current record holds a difference other than exactly 0, the fields
    // read as floating-point numbers in measure order (an empty one reads as 0) up to the
    // first that differs. A field is looked up when the test first reaches it, so a
    // missing one raises only on a row that gets that far.
    bool AnyDifference(const TADODataSet* dataset);

private:
    TField* Field(const TADODataSet* dataset, size_t i);

    TMeasures measures_;
    uint64_t generation_ = 0;   // FieldsGeneration is never 0
    std::vector<TField*> fields_;
};
