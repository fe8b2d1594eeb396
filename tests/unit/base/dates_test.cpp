/*
 * Checks the date and clock validators against tables of accepted and rejected strings, printing
 * the string that fails.
 */
#include "base/dates.hpp"

#include <gtest/gtest.h>

namespace qel::dates {
namespace {

TEST(Dates, IsDateAcceptsOnlyRealDatesInTheExactForm) {
  // Century years are leap only when divisible by 400: 2000 and 0000 have a February 29, while
  // 1900 below does not.
  for (auto s : {"2026-10-16", "2024-02-29", "2000-02-29", "2023-12-31", "2023-01-01", "1999-04-30",
                 "0000-02-29"}) {
    EXPECT_TRUE(isDate(s)) << s;
  }
  for (auto s :
       {"2023-02-29",  "1900-02-29",      "2023-04-31", "2023-13-01", "2023-00-10",  "2023-01-00",
        "2023-01-32",  "2023-1-01",       "2023-01-1",  "23-01-01",   "20230-01-01", " 2023-01-01",
        "2023-01-01 ", "2023/01/01",      "2023-01-0a", "+202-01-01", "2023-01--1",  "",
        "none",        "2023-01-01T00:00"}) {
    EXPECT_FALSE(isDate(s)) << s;
  }
}

TEST(Dates, IsClockAcceptsOneOrTwoHourDigitsAndTwoMinuteDigits) {
  for (auto s : {"9:05", "09:05", "0:00", "00:00", "23:59", "12:30"}) {
    EXPECT_TRUE(isClock(s)) << s;
  }
  // Only the hour may drop its leading zero, so "9:05" passes and "9:5" fails.
  for (auto s : {"24:00", "9:5", "9:60", "123:00", "09:005", ":30", "9:", " 9:05", "9:05 ", "9.05",
                 "-1:00", "0a:00", "09:0x", "", "none", "09:05:00"}) {
    EXPECT_FALSE(isClock(s)) << s;
  }
}

}  // namespace
}  // namespace qel::dates
