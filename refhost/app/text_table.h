#pragma once
// Plain-text tables for the terminal: columns padded to the width the text takes on
// screen (East Asian wide characters take two cells).
#include <cstdio>
#include <vector>

#include "platform/rtl/sysutils.h"

// Cells the UTF-8 text takes in a terminal; a byte that is no valid UTF-8 counts one.
int DisplayWidth(std::string_view text);

// The text as a terminal may be given it: every control character other than the line
// break (C0, DEL, C1) written as an escape, \x1b or \u009b, so that no text from a book
// or a statement moves the cursor, clears the screen or changes the colours.
String TerminalText(std::string_view text);

// A cell's text on one line: tab and line breaks become blanks, the other control
// characters escapes as TerminalText writes them.
String OneLine(std::string_view text);

enum class CellAlign { Left, Right, Center };

// `text` padded with blanks to `width` display cells (wider texts are left as they are).
String Pad(std::string_view text, int width, CellAlign align);

// Written in two passes so that no row needs to be kept: Measure() every row, then
// PrintHeader() and PrintRow() for every row again. Print() does both for `rows`.
struct TextTable {
    // A header cell spans `span` columns starting at `column`.
    struct HeaderCell {
        String text;
        int column = 0;
        int span = 1;
    };
    std::vector<std::vector<HeaderCell>> header;   // lines top to bottom
    std::vector<CellAlign> align;                  // per column
    struct Row {
        std::vector<String> cells;
        bool marked = false;                       // shown with a "*" and, on a terminal, yellow
    };
    std::vector<Row> rows;

    // First pass: widens the columns to what `cells` need.
    void Measure(const std::vector<String>& cells);
    // Second pass: the header lines and a rule (after the header's spans have widened
    // their columns), then each row. `colour` wraps marked rows in the terminal's
    // yellow background.
    void PrintHeader(std::FILE* out);
    void PrintRow(std::FILE* out, const std::vector<String>& cells, bool marked, bool colour) const;

    // Both passes over `rows`.
    void Print(std::FILE* out, bool colour);

private:
    std::vector<int> width_;
};
