// The texts of the progress page's status line: the word with its animated dots, the megabyte
// figures while downloading and the percentage while installing.
#pragma once

#include <cstdint>
#include <string>

// "." up to 8 ticks, ".." up to 16, "..." beyond, which also starts the count again.
std::wstring StatusDots(int& dotTicks);
// "%ldMB" of whole mebibytes, rounded down.
std::wstring MegabyteText(int64_t bytes);
// "/%ldMB"
std::wstring TotalMegabyteText(int64_t bytes);
// "%d%%"
std::wstring PercentText(int position);
// The figures are shown only for a known total above 100 bytes.
bool ShowsDownloadFigures(int64_t total);
