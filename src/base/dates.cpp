/*
 * Checks the text form of dates and clock times: length and separators first, then the digits as
 * numbers within their ranges.
 */
#include "base/dates.hpp"

namespace qel::dates {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The value of the digits s[from, from + n); false when any is no digit.
bool number(std::string_view s, std::size_t from, std::size_t n, int& out) {
  out = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    if (!digit(s[i])) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

bool isDate(std::string_view s) {
  // The length is settled first because number() reads its positions without a bounds check.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int y, m, d;
  if (!number(s, 0, 4, y) || !number(s, 5, 2, m) || !number(s, 8, 2, d)) return false;
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0);
  return d <= last;
}

bool isClock(std::string_view s) {
  std::size_t colon = s.find(':');
  // A missing colon gives npos and fails here too. For "9:05" the colon is at 1, so the size must
  // be 4.
  if (colon != 1 && colon != 2) return false;
  if (s.size() != colon + 3) return false;
  int h, m;
  if (!number(s, 0, colon, h) || !number(s, colon + 1, 2, m)) return false;
  return h <= 23 && m <= 59;
}

}  // namespace qel::dates
