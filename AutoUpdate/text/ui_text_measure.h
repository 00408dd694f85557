// Text rules of the page helpers that do not need a device context: the named entities that
// the rich-text markup may carry (each is measured as the one character it stands for) and
// the height rule of MeasureTextWidth.
#pragma once

#include <string>

// The character an entity name (with its '&' and ';') stands for, or 0 when it is not one of
// the table's names. Names are compared with exact case.
wchar_t LookUpEntity(const std::wstring& entity);
// The text with every known entity replaced by its character; unknown ones stay as written.
std::wstring ReplaceEntities(const std::wstring& text);
// Height used by MeasureTextWidth: exactly 16 stands for the toolkit's DefaultFontSize.
int MeasureFontHeight(int height);
