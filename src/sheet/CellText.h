#pragma once

#include <string>

#include "common/FormatSettings.h"
#include "sheet/CellValue.h"
#include "sheet/SheetData.h"
#include "sheet/StringPool.h"

namespace vip::sheet {

// The text a cell's value yields, as the import reads and compares it:
// numbers in the general decimal form, dates in the short date (and long time)
// format, currency rounded to four places, booleans "True"/"False". An error
// value throws SheetError "Could not convert variant of type (Error) into type (String)".
std::string cellText(const Cell& cell, const SheetData& sheet, const FormatSettings& settings);
std::string cellText(const Cell& cell, const StringPool& strings, bool date1904,
                     const FormatSettings& settings);

// The pieces, for readers and tests.
std::string dateText(double serial, bool date1904, const FormatSettings& settings);
// Days from 1899-12-30, where the 1900 date system counts from, to 1904-01-01.
inline constexpr double kDate1904Offset = 1462;
// Whether dateText() gives a date or time for `serial` (a number outside the
// dates the automation date holds stays a number).
bool isDateSerial(double serial, bool date1904);
std::string currencyText(double value, char decimalSeparator);

}  // namespace vip::sheet
