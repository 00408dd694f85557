/*
 * Reduces markup text to the characters that will be seen, so that its width can be measured, and
 * picks the font height for that measurement. ReplaceEntities goes through the text once from left
 * to right and hands each short run from '&' to ';' to LookUpEntity, where a result of 0 makes it
 * copy the text as written.
 */
#include "ui_text_measure.h"

#include <cstring>

#include "display.h"

namespace {

struct Entity {
    const wchar_t* name;
    wchar_t character;
};

// Sorted by name; the set the rich-text markup of the pages may use.
constexpr Entity kEntities[] = {
    {L"&amp;", L'&'},      {L"&bull;", 0x2022},   {L"&cent;", 0x00A2},   {L"&copy;", 0x00A9},  {L"&deg;", 0x00B0},
    {L"&euro;", 0x20AC},   {L"&frac12;", 0x00BD}, {L"&frac14;", 0x00BC}, {L"&gt;", L'>'},      {L"&iquest;", 0x00BF},
    {L"&lt;", L'<'},       {L"&micro;", 0x00B5},  {L"&middot;", 0x00B7}, {L"&nbsp;", L' '},    {L"&para;", 0x00B6},
    {L"&plusmn;", 0x00B1}, {L"&pound;", 0x00A3},  {L"&quot;", L'"'},     {L"&reg;", 0x00AE},   {L"&sect;", 0x00A7},
    {L"&sup1;", 0x00B9},   {L"&sup2;", 0x00B2},   {L"&times;", 0x00D7},  {L"&trade;", 0x2122},
};

// The longest name, "&frac12;" and its kin, bounds how far a candidate is looked for.
constexpr std::size_t kLongestEntity = 8;

}  // namespace

wchar_t LookUpEntity(const std::wstring& entity) {
    for (const Entity& e : kEntities) {
        if (entity == e.name) {
            return e.character;
        }
    }
    return 0;
}

std::wstring ReplaceEntities(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == L'&') {
            const std::size_t end = text.find(L';', i);
            // The length counts both the '&' and the ';': for "&lt;" at i = 3, end is 6 and the
            // length 4.
            if (end != std::wstring::npos && end - i + 1 <= kLongestEntity) {
                if (const wchar_t c = LookUpEntity(text.substr(i, end - i + 1))) {
                    out += c;
                    // Output is not scanned again, so "&amp;lt;" yields "&lt;" and not '<'.
                    i = end + 1;
                    continue;
                }
            }
        }
        // After a failed match only this one character is copied, so an entity starting inside the
        // rejected run is still found: "&&lt;" gives "&<".
        out += text[i++];
    }
    return out;
}

int MeasureFontHeight(int height) {
    return height == 16 ? EUI::DefaultFontSize() : height;
}
