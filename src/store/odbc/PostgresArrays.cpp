/*
 * Builds PostgreSQL array literals one element at a time. append() writes '{' before the first
 * element and ',' before each later one, then formats the element by its kind. take() closes the
 * literal with '}' and leaves the builder empty for the next column. NULL goes out as a bare word,
 * while texts are always quoted, so a text such as NULL, or one holding commas or braces, keeps
 * its content. postgresArrayType names the array type the literal is read as.
 */
#include "store/odbc/PostgresArrays.h"

#include <cmath>
#include <cstdio>
#include <variant>

#include "common/DecimalText.h"

namespace vip::store {

namespace {

// An element in double quotes, with its quotes and backslashes escaped: the
// array's input then reads it back exactly, whatever it holds.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Example: a"b\c is written as "a\"b\\c".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void appendDouble(std::string& out, double value) {
  // NaN and the infinities use the spellings that float8 input accepts.
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
  } else {
    // 17 significant digits read back as the same double.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    out += text;
  }
}

void appendDateTime(std::string& out, const vip::DateTime& when) {
  char text[40];
  // Quoted because the timestamp holds a space, written as yyyy-mm-dd hh:mm:ss.mmm.
  std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"", when.year, when.month,
                when.day, when.hour, when.minute, when.second, when.millisecond);
  out += text;
}

}  // namespace

void PostgresArray::append(const Value& value) {
  // An empty text is what marks the first element.
  m_text += m_text.empty() ? '{' : ',';
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          m_text += "NULL";
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendQuoted(m_text, v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          m_text += std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          appendDouble(m_text, v);
        } else if constexpr (std::is_same_v<T, Decimal4>) {
          // Decimals go unquoted, keeping all four decimal places.
          m_text += vip::tenThousandthsText(v.units, '.', vip::TrailingZeros::Keep);
        } else if constexpr (std::is_same_v<T, vip::DateTime>) {
          appendDateTime(m_text, v);
        } else {
          static_assert(std::is_same_v<T, bool>, "every kind of value has its array element");
          // Booleans as t or f.
          m_text += v ? 't' : 'f';
        }
      },
      value);
}

std::string PostgresArray::take() {
  // With no elements appended the result is "{}", an empty array.
  std::string text = m_text.empty() ? std::string("{") : std::move(m_text);
  text += '}';
  m_text.clear();
  return text;
}

std::string_view postgresArrayType(FieldKind kind) {
  switch (kind) {
    case FieldKind::SmallInt:
    case FieldKind::Word:
    case FieldKind::Integer:
    case FieldKind::LargeInt:
      // Every integer kind widens to int8, matching the int64 values held.
      return "int8[]";
    case FieldKind::Float:
      return "float8[]";
    case FieldKind::Decimal:
      return "numeric[]";
    case FieldKind::DateTime:
      return "timestamp[]";
    case FieldKind::Boolean:
      return "bool[]";
    case FieldKind::String:
    case FieldKind::WideString:
    case FieldKind::Memo:
    case FieldKind::Unknown:
      break;
  }
  // The text kinds break out of the switch, as does any value not listed, and all of them go as
  // text[].
  return "text[]";
}

}  // namespace vip::store
