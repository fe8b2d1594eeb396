#pragma once
// Calendar checks used for flag values.

#include <string_view>

namespace qel::dates {

// YYYY-MM-DD with a real day of that month and year (29 February only in leap years),
// nothing before or after.
bool isDate(std::string_view s);

// A 24-hour time: one or two hour digits (0-23), a colon, exactly two minute digits (00-59),
// nothing before or after ("9:05" and "09:05" pass, "24:00" and "9:5" fail).
bool isClock(std::string_view s);

}  // namespace qel::dates
