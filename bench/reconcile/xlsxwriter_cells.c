/* libxlsxwriter alone, in constant memory mode: a text column and 33 number columns,
   65,534 rows under one heading row, as the profit-and-loss comparison's export holds
   them. Usage: xlsxwriter_cells OUT.xlsx */
#include <stdio.h>
#include <xlsxwriter.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
    lxw_workbook* wb = workbook_new_opt(argv[1], &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, NULL);
    char text[64];
    for (int c = 0; c < 34; ++c) {
        snprintf(text, sizeof text, "列%d", c);
        worksheet_write_string(ws, 0, (lxw_col_t)c, text, NULL);
    }
    for (int r = 1; r <= 65534; ++r) {
        snprintf(text, sizeof text, "总账账套%05d", r);
        worksheet_write_string(ws, (lxw_row_t)r, 0, text, NULL);
        for (int c = 1; c < 34; ++c) worksheet_write_number(ws, (lxw_row_t)r, (lxw_col_t)c, r * 0.01 + c, NULL);
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
