#include "tools/support/text_case.h"

#include "tools/support/upcase_table.h"

char16_t upper_case_unit(char16_t u) {
    size_t low = 0, high = UPCASE_PAIR_COUNT;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (UPCASE_PAIRS[mid][0] < u) low = mid + 1;
        else high = mid;
    }
    return low < UPCASE_PAIR_COUNT && UPCASE_PAIRS[low][0] == u ? (char16_t)UPCASE_PAIRS[low][1] : u;
}
