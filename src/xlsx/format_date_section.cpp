#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/format_section.h"

namespace gridmill::xlsx::format {

namespace {

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<uint64_t>(z - era * 146097);
  const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2 ? 1 : 0), m, d};
}

constexpr std::string_view kMonths[12] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
constexpr std::string_view kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};

void appendPadded(std::string& out, uint64_t v, int width) {
  if (v < 100 && width <= 2) {  // the common case of date and time fields
    if (v >= 10 || width == 2) out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
    return;
  }
  char buf[24];
  const int n = uintDigits(buf, v);
  for (int i = n; i < width; ++i) out.push_back('0');
  out.append(buf, static_cast<size_t>(n));
}

// The last serial a date can show: 9999-12-31.
constexpr double kMaxSerial1900 = 2958465.0;
constexpr double kMaxSerial1904 = 2957003.0;

}  // namespace

bool renderDateSection(const Section& s, double value, bool date1904, std::string& out) {
  const bool negative = value < 0;
  if (negative && !s.elapsed) return false;
  double a = std::fabs(value);
  if (a >= (date1904 ? kMaxSerial1904 : kMaxSerial1900) + 1) return false;

  int64_t unitsPerSecond = 1;
  for (int k = 0; k < s.subSecondDigits; ++k) unitsPerSecond *= 10;
  const int64_t unitsPerDay = 86400 * unitsPerSecond;
  auto days = static_cast<int64_t>(std::floor(a));
  auto units = static_cast<int64_t>(
      std::llround((a - static_cast<double>(days)) * static_cast<double>(unitsPerDay)));
  if (units >= unitsPerDay) {
    ++days;
    units -= unitsPerDay;
  }
  const int64_t secondsOfDay = units / unitsPerSecond;
  const int64_t subSecond = units % unitsPerSecond;
  const int hour = static_cast<int>(secondsOfDay / 3600);
  const int minute = static_cast<int>(secondsOfDay / 60 % 60);
  const int second = static_cast<int>(secondsOfDay % 60);
  const int64_t totalSeconds = days * 86400 + secondsOfDay;

  // The calendar date: the 1900 system counts 1900-01-00 as serial 0 and the nonexistent
  // 1900-02-29 as serial 60; the 1904 system counts from 1904-01-01.
  CivilDate date{1900, 1, 0};
  int weekday = 0;  // 0 = Sunday
  if (date1904) {
    date = civilFromDays(days - 24107);  // 1904-01-01 is day -24107 of 1970
    weekday = static_cast<int>((days + 5) % 7);
  } else {
    if (days == 60) {
      date = {1900, 2, 29};
    } else if (days > 0) {
      date = civilFromDays(days - (days < 60 ? 25568 : 25569));
    }
    weekday = static_cast<int>((days + 6) % 7);
  }

  if (negative) out.push_back('-');
  bool firstElapsed = true;
  for (const Token& t : s.tokens) {
    switch (t.kind) {
      case Tok::Literal:
        out.append(s.lits, t.off, t.len);
        break;
      case Tok::Year:
        if (t.count <= 2) {
          appendPadded(out, static_cast<uint64_t>(date.year % 100), 2);
        } else {
          appendPadded(out, static_cast<uint64_t>(date.year), 4);
        }
        break;
      case Tok::Month:
        if (t.count <= 2) {
          appendPadded(out, static_cast<uint64_t>(date.month), t.count);
        } else {
          const std::string_view name = kMonths[date.month - 1];
          out.append(t.count == 3 ? name.substr(0, 3) : t.count == 4 ? name : name.substr(0, 1));
        }
        break;
      case Tok::Day:
        if (t.count <= 2) {
          appendPadded(out, static_cast<uint64_t>(date.day), t.count);
        } else {
          const std::string_view name = kDays[weekday];
          out.append(t.count == 3 ? name.substr(0, 3) : name);
        }
        break;
      case Tok::Hour: {
        int h = hour;
        if (s.twelveHour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        appendPadded(out, static_cast<uint64_t>(h), t.count >= 2 ? 2 : 1);
        break;
      }
      case Tok::Minute:
        appendPadded(out, static_cast<uint64_t>(minute), t.count >= 2 ? 2 : 1);
        break;
      case Tok::Second:
        appendPadded(out, static_cast<uint64_t>(second), t.count >= 2 ? 2 : 1);
        break;
      case Tok::SubSecond:
        out.push_back('.');
        appendPadded(out, static_cast<uint64_t>(subSecond), t.count);
        break;
      case Tok::AmPm: {
        const bool pm = hour >= 12;
        switch (t.ch) {
          case 'F':
            out.append(pm ? "PM" : "AM");
            break;
          case 'f':
            out.append(pm ? "pm" : "am");
            break;
          case 'S':
            out.push_back(pm ? 'P' : 'A');
            break;
          default:
            out.push_back(pm ? 'p' : 'a');
            break;
        }
        break;
      }
      case Tok::ElapsedHour:
      case Tok::ElapsedMinute:
      case Tok::ElapsedSecond: {
        // The first elapsed field counts the whole span; a later one counts within its unit.
        const int64_t whole = t.kind == Tok::ElapsedHour     ? totalSeconds / 3600
                              : t.kind == Tok::ElapsedMinute ? totalSeconds / 60
                                                             : totalSeconds;
        int64_t v = whole;
        if (!firstElapsed) v = t.kind == Tok::ElapsedHour ? whole : whole % 60;
        firstElapsed = false;
        appendPadded(out, static_cast<uint64_t>(v), t.count > 9 ? 9 : t.count);
        break;
      }
      default:
        break;
    }
  }
  return true;
}

}  // namespace gridmill::xlsx::format
