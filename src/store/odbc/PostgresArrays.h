#pragma once

#include <string>
#include <string_view>

#include "store/Value.h"

namespace vip::store {

// A column's values as one PostgreSQL array literal ("{1,NULL,"a\"b"}"),
// built value by value: a fast batch sends each column of its records as
// one array parameter of one INSERT ... SELECT FROM unnest(...).
class PostgresArray {
 public:
  void append(const Value& value);
  // The literal, closed; the array is empty again afterwards.
  std::string take();
  bool empty() const { return m_text.empty(); }

 private:
  std::string m_text;
};

// The array type a column kind's values are sent as ("int8[]", "text[]").
std::string_view postgresArrayType(FieldKind kind);

}  // namespace vip::store
