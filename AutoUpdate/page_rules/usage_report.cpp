/*
 * Expands counters into a flat list of event numbers: two browse uses and one install press give
 * 1, 2, 2, 3.
 */
#include "usage_report.h"

#include <atomic>
#include <utility>

std::vector<int32_t> UsageReportEvents(const UsageCounters& c) {
    std::vector<int32_t> events{1};
    // Pointers, because atomics cannot be copied into the table.
    const std::pair<int32_t, const std::atomic<int32_t>*> counted[] = {
        {2, &c.browseUseCount}, {3, &c.installPressCount}, {4, &c.downloadSucceeded}, {5, &c.installSucceeded},
        {6, &c.exitConfirmed},  {9, &c.manualDownloads},   {10, &c.failureBoxEvents},
    };
    for (const auto& [number, counter] : counted) {
        for (int32_t i = 0; i < counter->load(); ++i) {
            events.push_back(number);
        }
    }
    return events;
}
