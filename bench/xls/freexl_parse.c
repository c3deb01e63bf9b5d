/* The benchmark's parse-only baseline: FreeXL opening the workbook and fetching every
 * cell of the first sheet, making no text. Usage: xlsbench_freexl FILE.xls */
#include <freexl.h>
#include <stdio.h>

int main(int argc, char** argv) {
    const void* handle = NULL;
    unsigned int rows = 0;
    unsigned short cols = 0;
    unsigned long cells = 0;
    if (argc != 2) return 2;
    if (freexl_open(argv[1], &handle) != FREEXL_OK) {
        fprintf(stderr, "freexl_open failed\n");
        return 1;
    }
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
        fprintf(stderr, "freexl: no worksheet\n");
        freexl_close(handle);
        return 1;
    }
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK && v.type != FREEXL_CELL_NULL) ++cells;
        }
    freexl_close(handle);
    printf("rows %u cells %lu\n", rows, cells);
    return 0;
}
