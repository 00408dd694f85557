// The product's blue, as the markup and the colour names give it.
#pragma once

#include <cstdint>

constexpr uint32_t kProductBlue = 0xC2551F;  // #1F55C2 in COLORREF layout
