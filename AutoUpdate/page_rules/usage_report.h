// The events of one usage report.
#pragma once

#include <cstdint>
#include <vector>

#include "install_status.h"

// The events (group 6) of one usage report, in the order they are committed: 1 once, then
// 2, 3, 4, 5, 6, 9 and 10 as often as their counters say. 8 is the application's.
std::vector<int32_t> UsageReportEvents(const UsageCounters& counters);
