// Standard-alphabet Base64, as the unwrap key setting is written.
#pragma once

#include <string>

namespace config {

// Decoding stops at the first "=" and skips every character outside the alphabet, so line
// breaks and spaces in a key file do no harm. Trailing bits of an incomplete group are dropped.
std::string base64_decode(const std::string& text);

// Padded, one line; line_length > 0 breaks it into lines of that many characters (PEM).
std::string base64_encode(const std::string& bytes, size_t line_length = 0);

}  // namespace config
