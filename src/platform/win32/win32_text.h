// Text between our UTF-8 strings and the wide strings of the Windows API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "win32_api.h"

std::wstring Widen(std::string_view utf8);
// A typed character as the 8-bit character of the system's code page, if it has one.
std::optional<char> CodePageChar(wchar_t typed);
