/*
 * Turns cell texts and the program's own integers, doubles and dates into the Value a column of a
 * given FieldKind stores, and turns stored values back into text. Text goes through readText,
 * which picks a parser by kind: whole numbers go through parseWholeNumber and then
 * checkIntegerRange, floats and decimals through DecimalText, and dates through a DateTimeScanner
 * built from the settings. Character columns are cut to their declared length by fittingPrefix,
 * and the caller's `cut` flag reports whether that happened. Every public entry converts first and
 * calls requireWritable afterwards, so an invalid value reports its conversion error even on a
 * read-only field. Failures throw StoreError with fixed message texts.
 */
#include "store/FieldConvert.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/AsciiCase.h"
#include "common/DecimalText.h"
#include "common/NumberText.h"
#include "store/DateTimeScanner.h"
#include "store/StoreError.h"
#include "store/TextLength.h"

namespace vip::store {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Magnitudes of 64-bit signed numbers: 2^63 - 1 above zero, 2^63 below.
constexpr std::uint64_t kInt64MaxPositive = std::numeric_limits<std::int64_t>::max();
// This is 2^63, which still fits in 64 unsigned bits, so "-9223372036854775808" passes the
// magnitude test.
constexpr std::uint64_t kInt64MaxNegative = kInt64MaxPositive + 1;

// ---- messages ---------------------------------------------------------------

[[noreturn]] void failInteger(std::string_view text, const FieldDef& field) {
  throw StoreError("'" + std::string(text) + "' is not a valid integer value for field '" +
                   field.name + "'");
}

[[noreturn]] void failFloat(std::string_view text, const FieldDef& field) {
  throw StoreError("'" + std::string(text) + "' is not a valid floating point value for field '" +
                   field.name + "'");
}

[[noreturn]] void failDateTime(std::string_view text) {
  throw StoreError("'" + std::string(text) + "' is not a valid date and time");
}

[[noreturn]] void failBoolean(std::string_view text, const FieldDef& field) {
  throw StoreError("'" + std::string(text) + "' is not a valid boolean value for field '" +
                   field.name + "'");
}

[[noreturn]] void failRange(std::int64_t value, std::int64_t low, std::int64_t high,
                            const FieldDef& field) {
  // The numbers are formatted as doubles; the 16-bit bounds passed in are exact there.
  throw StoreError(vip::formatGeneral(static_cast<double>(value)) +
                   " is not a valid value for field '" + field.name + "'. The allowed range is " +
                   vip::formatGeneral(static_cast<double>(low)) + " to " +
                   vip::formatGeneral(static_cast<double>(high)));
}

[[noreturn]] void failAccess(const FieldDef& field, const char* typeName) {
  throw StoreError("Cannot access field '" + field.name + "' as type " + typeName);
}

// Each public entry calls this after conversion, never before.
void requireWritable(const FieldDef& field) {
  if (!field.writable) throw StoreError("Field '" + field.name + "' cannot be modified");
}

// ---- character columns --------------------------------------------------------

// The text cut to the column's declared length; a column without one keeps it whole.
std::string fitColumn(const FieldDef& field, std::string_view text, bool& cut) {
  cut = false;
  // A size of zero or below means no declared length.
  if (field.size <= 0) return std::string(text);
  return std::string(
      fittingPrefix(text, static_cast<std::size_t>(field.size), field.lengthUnit, cut));
}

bool isCharacterKind(FieldKind kind) {
  return kind == FieldKind::String || kind == FieldKind::WideString;
}

bool isIntegerKind(FieldKind kind) {
  return kind == FieldKind::SmallInt || kind == FieldKind::Word || kind == FieldKind::Integer ||
         kind == FieldKind::LargeInt;
}

// ---- whole numbers ------------------------------------------------------------

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks, an optional sign, then decimal digits or hexadecimal digits after
// "$", "x", "X" or "0x", and nothing after them. Hexadecimal numbers are bit
// patterns: within 32 bits (or 64 for `wide`) they wrap to the signed value,
// so "$FFFFFFFF" is -1.
std::optional<std::int64_t> parseWholeNumber(std::string_view text, bool wide) {
  // Only spaces are skipped, and only at the front: a trailing blank fails the digit loop.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  // The prefix is recognised only after the sign; "0x" is matched with a lower-case x only.
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && text[i + 1] == 'x') {
    hex = true;
    i += 2;
  }
  // Empty text, blanks alone, a bare sign or a bare prefix give nothing.
  if (i == text.size()) return std::nullopt;

  std::uint64_t magnitude = 0;
  const std::uint64_t base = hex ? 16 : 10;
  for (; i < text.size(); ++i) {
    const int digit = digitValue(text[i], hex);
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(digit);
    // Checked before the multiply-add, so anything above 2^64 - 1 is refused instead of wrapping.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / base) return std::nullopt;
    magnitude = magnitude * base + d;
  }

  std::int64_t value = 0;
  if (hex) {
    if (wide) {
      // The bits are reinterpreted, so "$FFFFFFFFFFFFFFFF" becomes -1.
      value = static_cast<std::int64_t>(magnitude);
      // Negating the smallest int64 has no positive counterpart.
      if (negative && value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    } else {
      if (magnitude > 0xFFFFFFFFu) return std::nullopt;
      // Worked example: "$FFFFFFFF" is 0xFFFFFFFF as uint32 and -1 as int32, while "$80000000"
      // becomes -2147483648.
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    }
    // The sign applies after wrapping: "-$80000000" gives +2147483648, which the 32-bit test below
    // refuses.
    if (negative) value = -value;
  } else {
    if (magnitude > (negative ? kInt64MaxNegative : kInt64MaxPositive)) return std::nullopt;
    // The subtraction is done unsigned, so a magnitude of 2^63 lands on the smallest int64 without
    // signed overflow.
    value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }
  // For example, "3000000000" on a narrow column stops here.
  if (!wide && (value < kInt32Min || value > kInt32Max)) return std::nullopt;
  return value;
}

// A number for an integer column: beyond 32 bits (64 for bigint) the integer
// message with `text`, beyond a 16-bit kind's range the range message.
std::int64_t checkIntegerRange(const FieldDef& field, std::int64_t value, std::string_view text) {
  // LargeInt accepts any int64; every other kind must fit 32 bits first, or the message quotes the
  // original text.
  if (field.kind != FieldKind::LargeInt && (value < kInt32Min || value > kInt32Max))
    failInteger(text, field);
  // For example, 40000 gives "40000 is not a valid value for field 'x'. The allowed range is
  // -32768 to 32767".
  if (field.kind == FieldKind::SmallInt && (value < -32768 || value > 32767))
    failRange(value, -32768, 32767, field);
  if (field.kind == FieldKind::Word && (value < 0 || value > 65535))
    failRange(value, 0, 65535, field);
  return value;
}

// ---- booleans -----------------------------------------------------------------

// Letter case ignored: "f", "FA" and "fAlSe" all begin "False".
bool isBeginningOf(std::string_view text, std::string_view word) {
  // A text longer than the word never matches, so "Falsey" is refused while "t" means True.
  if (text.empty() || text.size() > word.size()) return false;
  return equalsIgnoringCase(text, word.substr(0, text.size()));
}

// ---- reading a cell text --------------------------------------------------------

Value readText(const FieldDef& field, std::string_view text, const FormatSettings& settings,
               bool& cut) {
  // Every kind except the two character kinds turns empty text into NULL; character columns keep
  // "" as a string.
  switch (field.kind) {
    case FieldKind::String:
    case FieldKind::WideString:
      return fitColumn(field, text, cut);
    case FieldKind::Memo:
      if (text.empty()) return std::monostate{};
      return std::string(text);
    case FieldKind::SmallInt:
    case FieldKind::Word:
    case FieldKind::Integer:
    case FieldKind::LargeInt: {
      if (text.empty()) return std::monostate{};
      // Only LargeInt parses with 64 bits, so "$FFFFFFFF" is -1 for Integer but 4294967295 for
      // LargeInt.
      const auto value = parseWholeNumber(text, field.kind == FieldKind::LargeInt);
      if (!value) failInteger(text, field);
      return checkIntegerRange(field, *value, text);
    }
    case FieldKind::Float: {
      if (text.empty()) return std::monostate{};
      const auto number = DecimalText::read(text, settings.decimalSeparator);
      // A text that does not parse and a number too large for a double both end in the float
      // message.
      const auto value = number ? number->toDouble() : std::nullopt;
      if (!value) failFloat(text, field);
      return *value;
    }
    case FieldKind::Decimal: {
      if (text.empty()) return std::monostate{};
      const auto number = DecimalText::read(text, settings.decimalSeparator);
      // Decimal4 counts units of 1/10000, the scale integerToValue also uses.
      const auto units = number ? number->toTenThousandths() : std::nullopt;
      if (!units) failFloat(text, field);
      return Decimal4{*units};
    }
    case FieldKind::DateTime: {
      if (text.empty()) return std::monostate{};
      vip::DateTime value;
      if (!parseDateTimeText(text, settings, value)) failDateTime(text);
      return value;
    }
    case FieldKind::Boolean:
      if (text.empty()) return std::monostate{};
      // The two words begin with different letters, so no text matches both.
      if (isBeginningOf(text, "False")) return false;
      if (isBeginningOf(text, "True")) return true;
      // failBoolean does not return, so control never falls into the Unknown case.
      failBoolean(text, field);
    case FieldKind::Unknown:
      break;
  }
  // A column of a kind the data layer does not tell apart takes the text as
  // it is and leaves the conversion to the store.
  if (text.empty()) return std::monostate{};
  return std::string(text);
}

}  // namespace

Value textToValue(const FieldDef& field, std::string_view text, const FormatSettings& settings,
                  bool& cut) {
  // readText may leave `cut` alone for kinds other than the character ones, so it is cleared here.
  cut = false;
  Value value = readText(field, text, settings, cut);
  requireWritable(field);
  return value;
}

Value textToValue(const FieldDef& field, std::string&& text, const FormatSettings& settings,
                  bool& cut) {
  // An empty Memo becomes NULL, so only a non-empty one keeps its text.
  const bool keptAsText =
      isCharacterKind(field.kind) || (field.kind == FieldKind::Memo && !text.empty());
  // Every other kind goes through the view overload, which copies as needed.
  if (!keptAsText) return textToValue(field, std::string_view(text), settings, cut);
  cut = false;
  if (isCharacterKind(field.kind) && field.size > 0)
    text.resize(
        fittingPrefix(text, static_cast<std::size_t>(field.size), field.lengthUnit, cut).size());
  requireWritable(field);
  return Value{std::move(text)};
}

Value integerToValue(const FieldDef& field, std::int64_t value) {
  Value out;
  if (isIntegerKind(field.kind)) {
    // The message quotes the number in decimal, as a text entry would.
    out = checkIntegerRange(field, value, std::to_string(value));
  } else if (isCharacterKind(field.kind)) {
    bool cut = false;
    // A cut here is not reported, since this overload has no `cut` parameter.
    out = fitColumn(field, std::to_string(value), cut);
  } else if (field.kind == FieldKind::Float) {
    out = static_cast<double>(value);
  } else if (field.kind == FieldKind::Decimal) {
    // Whole numbers fit an exact decimal up to 922337203685477.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10000;
    // The limit is INT64_MAX / 10000 = 922337203685477, so the multiplication below cannot
    // overflow.
    if (value > kLimit || value < -kLimit) failFloat(std::to_string(value), field);
    out = Decimal4{value * 10000};
  } else if (field.kind == FieldKind::Unknown) {
    out = value;
  } else {
    // Memo, DateTime and Boolean columns refuse integers.
    failAccess(field, "Integer");
  }
  requireWritable(field);
  return out;
}

Value doubleToValue(const FieldDef& field, double value, const FormatSettings& settings,
                    bool& cut) {
  cut = false;
  // The text is built only when a message or a character column needs it.
  const auto text = [&] { return vip::formatGeneral(value, settings.decimalSeparator); };
  Value out;
  // An infinity or NaN has no place in any store column.
  if (!std::isfinite(value) && field.kind != FieldKind::Boolean && field.kind != FieldKind::Memo)
    failFloat(text(), field);
  switch (field.kind) {
    case FieldKind::Float:
    case FieldKind::Unknown:
      out = value;
      break;
    case FieldKind::Decimal: {
      // An amount too large for ten-thousandths gives the float message.
      const auto units = roundToTenThousandths(value);
      if (!units) failFloat(text(), field);
      out = Decimal4{*units};
      break;
    }
    case FieldKind::SmallInt:
    case FieldKind::Word:
    case FieldKind::Integer:
    case FieldKind::LargeInt: {
      // For example, 2.5 becomes 2 and 3.5 becomes 4.
      const double rounded = std::nearbyint(value);  // ties to even
      // Anything outside ±2^63 is refused before the cast, which would otherwise be undefined;
      // checkIntegerRange then applies the narrower limits.
      if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        failInteger(text(), field);
      out = checkIntegerRange(field, static_cast<std::int64_t>(rounded), text());
      break;
    }
    case FieldKind::String:
    case FieldKind::WideString:
      out = fitColumn(field, text(), cut);
      break;
    case FieldKind::DateTime: {
      // The serials of 0001-01-01 and of the end of 9999-12-31.
      const auto first = static_cast<double>(vip::daysFromCivil(1, 1, 1));
      const auto last = static_cast<double>(vip::daysFromCivil(9999, 12, 31) + 1);
      // Accepted serials lie strictly between first - 1 and last.
      if (value <= first - 1 || value >= last) failDateTime(text());
      const vip::DateTime moment = vip::fromSerial(value);
      // The last milliseconds of 9999-12-31 round into a year that does not exist.
      if (!vip::isValidDate(moment.year, moment.month, moment.day)) failDateTime(text());
      out = moment;
      break;
    }
    case FieldKind::Boolean:
    case FieldKind::Memo:
      // failAccess does not return, so `out` is never read unset.
      failAccess(field, "Float");
  }
  requireWritable(field);
  return out;
}

Value dateTimeToValue(const FieldDef& field, const vip::DateTime& value,
                      const FormatSettings& settings, bool& cut) {
  cut = false;
  Value out;
  switch (field.kind) {
    case FieldKind::DateTime:
    case FieldKind::Unknown:
      out = value;
      break;
    case FieldKind::String:
    case FieldKind::WideString:
      // The date and time format is always used here, even for a moment with no time part, unlike
      // valueToText.
      out = fitColumn(
          field,
          vip::formatDateTime(settings.shortDateFormat + ' ' + settings.longTimeFormat, value),
          cut);
      break;
    case FieldKind::Float:
      out = vip::toSerial(value);
      break;
    case FieldKind::Decimal: {
      // The day serial is rounded to 1/10000; if it does not fit, the error is the access message,
      // not the float message.
      const auto units = roundToTenThousandths(vip::toSerial(value));
      if (!units) failAccess(field, "DateTime");
      out = Decimal4{*units};
      break;
    }
    // Integer kinds, Boolean and Memo refuse dates.
    default:
      failAccess(field, "DateTime");
  }
  requireWritable(field);
  return out;
}

std::string valueToText(const Value& value, const FormatSettings& settings) {
  // NULL and any alternative not tested here fall through to "".
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  if (const auto* real = std::get_if<double>(&value))
    return vip::formatGeneral(*real, settings.decimalSeparator);
  if (const auto* decimal = std::get_if<Decimal4>(&value))
    return tenThousandthsText(decimal->units, settings.decimalSeparator, TrailingZeros::Drop);
  if (const auto* moment = std::get_if<vip::DateTime>(&value)) {
    // A moment without a time part prints the short date alone.
    if (!moment->hasTime()) return vip::formatDateTime(settings.shortDateFormat, *moment);
    return vip::formatDateTime(settings.shortDateFormat + ' ' + settings.longTimeFormat, *moment);
  }
  // These words read back through isBeginningOf.
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "True" : "False";
  return {};
}

bool parseDateTimeText(std::string_view text, const FormatSettings& settings, vip::DateTime& out) {
  // A fresh scanner is built from the settings on every call.
  return DateTimeScanner(settings).scan(text, out);
}

}  // namespace vip::store
