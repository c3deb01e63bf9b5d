#pragma once
// Filter criteria of a dataset: the text is parsed once into a tree of comparisons,
// bound to a recordset's fields, then tested row by row.
//
// Grammar: comparisons `field op value` joined by AND / OR (AND binds tighter) and
// grouped by parentheses; keywords and field names in any letter case; blanks free.
//   field: a name, or [a name with blanks]
//   op:    <  >  <=  >=  <>  =  LIKE
//   value: a number (sign, decimals, exponent, a leading $), 'text' ('' is a quote),
//          #date# (yyyy-mm-dd or m/d/yyyy, optionally hh:mm[:ss]) or NULL (= and <> only)
// A comparison with a null field value is not true (so `x <> 0` hides rows where x is
// null). Texts compare ignoring letter case; LIKE takes * and % as any run of characters.
#include <memory>
#include <vector>

#include "platform/data/recordset.h"

class QV_API TFilterCriteria {
public:
    // Parses a text; EParseError with the position (1-based, in characters) of the fault.
    static TFilterCriteria Parse(std::string_view text);

    // Resolves the field names against `rs` (letter case ignored) and checks that each
    // value suits its field; EParseError with the position of the faulty comparison.
    void Bind(const TRecordset& rs);
    bool Bound() const { return bound_; }

    // True when the row passes; the criteria must be bound to the row's recordset.
    bool Matches(std::span<const Variant> row) const;

    TFilterCriteria(TFilterCriteria&&) noexcept;
    TFilterCriteria& operator=(TFilterCriteria&&) noexcept;
    ~TFilterCriteria();

    struct Node;
    struct Comparison;

private:
    TFilterCriteria();
    String text_;
    std::vector<Node> nodes_;              // nodes_[0] is the root
    std::vector<Comparison> comparisons_;
    bool bound_ = false;

    bool Eval(size_t node, std::span<const Variant> row) const;
    friend class FilterParser;
};
