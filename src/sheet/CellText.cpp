/*
 * Turns a parsed cell into the text the import reads. Text and boolean cells are returned
 * directly; number cells are written in general form, or as a date/time or currency according to
 * their style. Error and Unreadable cells throw a CellValue SheetError. Dates follow the
 * FormatSettings short-date and long-time formats, and the 1904 flag shifts the serial by
 * kDate1904Offset before any check.
 */
#include "sheet/CellText.h"

#include <cmath>
#include <cstdint>

#include "common/DateTime.h"
#include "common/NumberText.h"
#include "sheet/SheetError.h"

namespace vip::sheet {
namespace {

// The last second of 9999-12-31, the latest date the automation date holds.
constexpr double kLastSerial = 2958465.99999;
constexpr double kSecondsPerDay = 86400;
// The currency type holds ten-thousandths in a signed 64-bit integer.
constexpr double kCurrencyLimit = 9223372036854775807.0;

}  // namespace

bool isDateSerial(double serial, bool date1904) {
  const double value = date1904 ? serial + kDate1904Offset : serial;
  // No date before the epoch or past year 9999.
  return std::isfinite(value) && value >= 0 && value <= kLastSerial;
}

std::string dateText(double serial, bool date1904, const FormatSettings& settings) {
  // A serial out of date range is written as a plain number.
  if (!isDateSerial(serial, date1904)) return formatGeneral(serial, settings.decimalSeparator);
  const double value = date1904 ? serial + kDate1904Offset : serial;

  double days = std::floor(value);
  auto seconds = static_cast<long long>(std::llround((value - days) * kSecondsPerDay));
  // Rounding can reach a full day: 0.9999999 × 86400 rounds to 86400, which carries to midnight of
  // the next day instead of 24:00:00.
  if (seconds >= static_cast<long long>(kSecondsPerDay)) {
    seconds = 0;
    days += 1;
  }
  DateTime when;
  civilFromDays(static_cast<long>(days), when.year, when.month, when.day);
  when.hour = static_cast<int>(seconds / 3600);
  when.minute = static_cast<int>(seconds / 60 % 60);
  when.second = static_cast<int>(seconds % 60);

  // A time alone is stored as a fraction of a day below 1.
  if (serial >= 0 && serial < 1 && (date1904 ? days == kDate1904Offset : days == 0))
    return formatDateTime(settings.longTimeFormat, when);
  std::string text = formatDateTime(settings.shortDateFormat, when);
  if (when.hasTime()) {
    text += ' ';
    text += formatDateTime(settings.longTimeFormat, when);
  }
  return text;
}

std::string currencyText(double value, char decimalSeparator) {
  // Ten-thousandths, ties to even as the currency type rounds.
  const double scaled = std::nearbyint(value * 10000.0);
  // The range test must come before the cast to long long below, which needs the value to fit.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= kCurrencyLimit)
    return formatGeneral(value, decimalSeparator);
  const auto units = static_cast<long long>(scaled);
  if (units == 0) return "0";
  // The negation is done in unsigned arithmetic.
  const unsigned long long magnitude = units < 0 ? 0ULL - static_cast<unsigned long long>(units)
                                                 : static_cast<unsigned long long>(units);
  std::string text = units < 0 ? "-" : "";
  // Example: 1.23456 scales to 12346, giving "1" and a fraction of 2346, hence "1.2346"; -0.5
  // gives -5000 and so "-0.5".
  text += std::to_string(magnitude / 10000);
  unsigned long long fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Padding keeps leading zeros: a fraction of 500 becomes "0500" and is trimmed to "05", giving
    // x.05.
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0')
      digits.pop_back();
    text += decimalSeparator;
    text += digits;
  }
  return text;
}

std::string cellText(const Cell& cell, const SheetData& sheet, const FormatSettings& settings) {
  return cellText(cell, sheet.strings(), sheet.date1904(), settings);
}

std::string cellText(const Cell& cell, const StringPool& strings, bool date1904,
                     const FormatSettings& settings) {
  switch (cell.kind) {
    case CellKind::Empty:
      return {};
    case CellKind::Text:
      return std::string(strings.at(cell.text));
    case CellKind::Boolean:
      return cell.boolean ? "True" : "False";
    case CellKind::Error:
      // Error cells always throw this fixed message; Unreadable cells throw with the pool text at
      // cell.text as their message.
      throw SheetError(SheetError::Kind::CellValue,
                       "Could not convert variant of type (Error) into type (String)");
    case CellKind::Unreadable:
      throw SheetError(SheetError::Kind::CellValue, std::string(strings.at(cell.text)));
    case CellKind::Number:
      switch (cell.style) {
        case NumberStyle::Date:
          return dateText(cell.number, date1904, settings);
        case NumberStyle::Currency:
          return currencyText(cell.number, settings.decimalSeparator);
        case NumberStyle::General:
          break;
      }
      return formatGeneral(cell.number, settings.decimalSeparator);
  }
  // Reached only for a kind outside the listed enumerators.
  return {};
}

}  // namespace vip::sheet
