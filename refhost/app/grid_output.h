#pragma once
// The grid as the user sees it, from its snapshot: printed for a person, or as JSON.
#include <cstdio>
#include <vector>

#include "platform/grid/grid_snapshot.h"
#include "refhost/app/batch_ui.h"

// The header lines, the visible columns and rows with their display texts; highlighted
// rows are marked with "*" and, with `colour`, yellow. Rows are read twice from the
// snapshot (widths, then lines), never all kept.
void PrintGrid(std::FILE* out, const TGridSnapshot& snapshot, bool colour);

// {"columns": [{"field", "title"}], "rows": [{"texts": {}, "values": {}, "highlighted"}],
//  "messages": [{"caption", "text"}]} and, when given, "error"; written row by row.
void WriteGridJson(std::FILE* out, const TGridSnapshot& snapshot, const std::vector<BatchUiBackend::Shown>& messages,
                   const String& error);
