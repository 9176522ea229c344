#include "common/DecimalText.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vip {
namespace {

// Holds mantissa × 10000, which can reach 2^67 and so does not fit 64 bits.
__extension__ typedef unsigned __int128 Uint128;

// Ten-thousandths of an exact decimal: 2^63 - 1 above zero, 2^63 below.
constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMaxNegative = kMaxPositive + 1;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Numbers are read the same whatever locale the process runs in.
locale_t cLocale() {
  // Created once, on first use, and kept for the life of the process.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::optional<std::int64_t> signedCount(std::uint64_t magnitude, bool negative) {
  if (magnitude > (negative ? kMaxNegative : kMaxPositive)) return std::nullopt;
  // The negative is formed in unsigned arithmetic: 0 - 2^63 wraps to 2^63, which converts to
  // INT64_MIN without the overflow that negating a signed value would cause.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

// Accepts an optional sign, digits with an optional fraction after decimalSeparator, and an
// optional exponent, with only spaces allowed around them. ".5" and "5." are numbers; a lone sign,
// a lone separator, "1e" and "1e+" are not.
std::optional<DecimalText> DecimalText::read(std::string_view text, char decimalSeparator) {
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && text[i] == ' ')
      ++i;
  };
  skipBlanks();
  DecimalText out;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.m_negative = text[i++] == '-';
  for (; i < text.size() && isDigit(text[i]); ++i)
    out.m_digits += text[i];
  long long fractionDigits = 0;
  if (i < text.size() && text[i] == decimalSeparator) {
    for (++i; i < text.size() && isDigit(text[i]); ++i, ++fractionDigits)
      out.m_digits += text[i];
  }
  // At least one digit is needed before or after the separator, so "e5" alone is rejected.
  if (out.m_digits.empty()) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i == text.size() || !isDigit(text[i])) return std::nullopt;
    // Far beyond any representable power, so saturating changes no result.
    constexpr long long kExponentCap = 1'000'000'000;
    for (; i < text.size() && isDigit(text[i]); ++i)
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentCap);
    if (negativeExponent) exponent = -exponent;
  }
  skipBlanks();
  if (i != text.size()) return std::nullopt;
  const std::size_t firstNonZero = out.m_digits.find_first_not_of('0');
  // All-zero digits keep their last zero, so zero stays "0" whatever its exponent. m_negative is
  // kept, so "-0" is still negative.
  out.m_digits.erase(0, firstNonZero == std::string::npos ? out.m_digits.size() - 1 : firstNonZero);
  // Example: " -012.50e3 " gives digits "01250", two fraction digits and exponent 3. That becomes
  // digits "1250" and m_exponent 1, that is 12500.
  out.m_exponent = exponent - fractionDigits;
  return out;
}

std::string DecimalText::scientific() const {
  return (m_negative ? "-" : "") + m_digits + "e" + std::to_string(m_exponent);
}

std::optional<double> DecimalText::toDouble() const {
  // scientific() writes an integer mantissa and an exponent, such as "-1250e1", so the separator
  // setting plays no part here. An overflow gives infinity and so no value; an underflow gives
  // zero or a subnormal.
  const double value = strtod_l(scientific().c_str(), nullptr, cLocale());
  if (std::isinf(value)) return std::nullopt;
  return value;
}

std::optional<long double> DecimalText::toLongDouble() const {
  const long double value = strtold_l(scientific().c_str(), nullptr, cLocale());
  if (std::isinf(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> DecimalText::toTenThousandths() const {
  // Zero is answered first because a huge exponent on it would otherwise fail the length check
  // below.
  if (m_digits == "0") return 0;
  // Digits of the whole ten-thousandths; the leading digit is not zero, so
  // more than 20 of them can never fit 64 bits.
  const long long keep = static_cast<long long>(m_digits.size()) + m_exponent + 4;
  // keep may be zero or negative when the value starts below one ten-thousandth. Then no digit is
  // kept, and only rounding can make the result 1.
  if (keep > 20) return std::nullopt;

  std::uint64_t units = 0;
  // Positions past the stored digits are zeros. Example: "12e2" has keep 8 and gives 12000000.
  // "12.345678" has keep 6, gives units 123456, and rest "78" rounds it to 123457.
  for (long long k = 0; k < keep; ++k) {
    const std::uint64_t digit =
        k < static_cast<long long>(m_digits.size())
            ? static_cast<std::uint64_t>(m_digits[static_cast<std::size_t>(k)] - '0')
            : 0;
    // Checked before multiplying, so units never wraps.
    if (units > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    units = units * 10 + digit;
  }
  // Rounds half to even: only a 5 followed by nothing but zeros looks at the parity of units. With
  // keep negative, every digit lies more than one place down, so the value is under half a unit
  // and stays 0.
  if (keep >= 0 && keep < static_cast<long long>(m_digits.size())) {
    const auto rest = std::string_view(m_digits).substr(static_cast<std::size_t>(keep));
    const bool aboveHalf = rest.find_first_not_of('0', 1) != std::string_view::npos;
    const bool roundUp = rest[0] > '5' || (rest[0] == '5' && (aboveHalf || units % 2 == 1));
    if (roundUp && units == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    if (roundUp) ++units;
  }
  // The sign is applied last, so 2^63 units fail for a positive value but fit for a negative one.
  return signedCount(units, m_negative);
}

namespace {

// Adds one unit in the last place of a string of decimal digits.
void incrementDigits(std::string& digits) {
  // Walks from the last digit, turning 9s into 0s until one digit can grow. All 9s, as in "999",
  // become "1000", one digit longer.
  for (std::size_t k = digits.size(); k-- > 0;) {
    if (digits[k] != '9') {
      ++digits[k];
      return;
    }
    digits[k] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

// Rounds half away from zero at `places` fraction digits, judging only the first dropped digit,
// and writes exactly `places` fraction digits. Example: "0.005" at 2 places has digits "5" and
// point -2. It is padded to "005", cut and rounded to "01", and shown as "0.01".
std::optional<std::string> DecimalText::roundedText(int places, char decimalSeparator) const {
  // Position of the decimal point among the digits.
  long long point = static_cast<long long>(m_digits.size()) + m_exponent;
  if (point > kMaxRoundedDigits) return std::nullopt;
  std::string digits = m_digits;
  // Such a value is under half a unit, so it becomes zero; this also keeps a huge negative
  // exponent from inserting that many zeros below.
  if (point < -places) {  // below half a unit of the last place: zero
    // Not `= "0"`: GCC 12 warns of an overlapping copy (-Wrestrict) in the
    // inlined assignment of a literal.
    digits.assign(1, '0');
    point = 1;
  }
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  const auto keep = static_cast<std::size_t>(point + places);
  // Pads with zeros so the digit just past the last place exists; for whole numbers this writes
  // the zeros the exponent stands for.
  if (digits.size() < keep + 1) digits.resize(keep + 1, '0');
  const bool roundUp = digits[keep] >= '5';
  digits.resize(keep);
  if (roundUp) incrementDigits(digits);
  // Measured after the increment, so a carry that added a digit lands in the whole part.
  const auto wholeDigits = digits.size() - static_cast<std::size_t>(places);
  std::string whole = digits.substr(0, wholeDigits);
  const std::string fraction = digits.substr(wholeDigits);
  const auto firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
  // A value that rounds to zero, such as -0.001 at two places, loses its minus sign.
  const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  std::string out = m_negative && !zero ? "-" : "";
  out += whole;
  if (places > 0) {
    out += decimalSeparator;
    out += fraction;
  }
  return out;
}

// Splits the count into whole units and four fraction digits, e.g. -12345 gives "-1.2345". Drop
// removes trailing fraction zeros, and the separator too when all four go, so 50000 gives "5". The
// magnitude is taken unsigned so INT64_MIN works.
std::string tenThousandthsText(std::int64_t units, char decimalSeparator, TrailingZeros zeros) {
  const bool negative = units < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  // Left-pads the remainder to four digits: 5 becomes "0005".
  fraction.insert(0, 4 - fraction.size(), '0');
  if (zeros == TrailingZeros::Drop) {
    while (!fraction.empty() && fraction.back() == '0')
      fraction.pop_back();
  }
  if (!fraction.empty()) {
    out += decimalSeparator;
    out += fraction;
  }
  return out;
}

// Rounds the exact binary value to the nearest ten-thousandth, ties to even, with no
// floating-point multiplication. Example: 0.5 has mantissa 2^52 and exponent -53, so 2^52 × 10000
// shifted right 53 places is exactly 5000.
std::optional<std::int64_t> roundToTenThousandths(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0) return 0;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  // value = mantissa x 2^exponent exactly, the mantissa a 53-bit integer.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  Uint128 units = static_cast<Uint128>(mantissa) * 10000u;  // below 2^67
  if (exponent >= 0) {
    // Checked before shifting, so the 128-bit value cannot overflow.
    if (exponent > 63 || units > (static_cast<Uint128>(kMaxNegative) >> exponent))
      return std::nullopt;
    units <<= exponent;
  } else if (-exponent >= 100) {
    units = 0;  // far below half a ten-thousandth
  } else {
    const int drop = -exponent;
    const Uint128 one = 1;
    // remainder holds the bits shifted out and half is their midpoint; an exact tie rounds to the
    // even result.
    const Uint128 remainder = units & ((one << drop) - 1);
    const Uint128 half = one << (drop - 1);
    units >>= drop;
    if (remainder > half || (remainder == half && (units & 1) != 0)) ++units;
  }
  // Rounding up can carry past 2^63; signedCount then also rejects exactly 2^63 for a positive
  // value.
  if (units > kMaxNegative) return std::nullopt;
  return signedCount(static_cast<std::uint64_t>(units), value < 0);
}

}  // namespace vip
