// Prints, for every month of 1971..2037, one line: year, month, its length,
// then column and row of each day, for calendar_reference_test.py.
#include <cstdio>

#include "ui/playback/calendar_model.h"

int main()
{
    for (int y = calendar::kFirstYear; y <= calendar::kLastYear; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const int n = calendar::DaysInMonth(y, m);
            std::printf("%d %d %d", y, m, n);
            for (int d = 1; d <= n; ++d) {
                int column = 0, row = 0;
                calendar::DayCell(y, m, d, &column, &row);
                std::printf(" %d,%d", column, row);
            }
            std::printf("\n");
        }
    }
    return 0;
}
