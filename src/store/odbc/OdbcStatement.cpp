/*
 * Runs SQL on one ODBC statement handle: SQL text is turned into wide characters and either
 * prepared once (the constructor taking `sql`) or run at once (executeDirect). Results are then
 * walked with fetch, moreResults and rowCount. bind() turns each Value into a Binding that points
 * into its own Parameter buffer in m_parameters. The driver keeps those pointers, so the buffers
 * must stay alive and unmoved from bind() until execute(). reset() closes the cursor and drops the
 * bindings, so the same prepared statement can be bound and run again.
 */
#include "store/odbc/OdbcStatement.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "common/DecimalText.h"

namespace vip::store {

namespace {

// The SQL type a NULL of this column kind is sent as.
SQLSMALLINT nullSqlType(FieldKind kind) {
  // A typed NULL: SmallInt, Word and Integer all go as SQL_INTEGER, and the text kinds (and any
  // other kind) fall to SQL_WVARCHAR.
  switch (kind) {
    case FieldKind::SmallInt:
    case FieldKind::Word:
    case FieldKind::Integer:
      return SQL_INTEGER;
    case FieldKind::LargeInt:
      return SQL_BIGINT;
    case FieldKind::Float:
      return SQL_DOUBLE;
    case FieldKind::Decimal:
      return SQL_DECIMAL;
    case FieldKind::DateTime:
      return SQL_TYPE_TIMESTAMP;
    case FieldKind::Boolean:
      return SQL_BIT;
    default:
      return SQL_WVARCHAR;
  }
}

// Texts longer than this go as long texts (the drivers' limit of a plain
// Unicode parameter).
constexpr SQLULEN kLongestPlainText = 4000;

// How one parameter goes to the driver: its C and SQL types, column size and
// digits, and the buffer holding it.
struct Binding {
  // The defaults describe wide text; `capacity` is the buffer's length in bytes and stays 0 for
  // fixed-size C types.
  SQLSMALLINT cType = SQL_C_WCHAR;
  SQLSMALLINT sqlType = SQL_WVARCHAR;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLPOINTER data = nullptr;
  SQLLEN capacity = 0;
};

template <class Parameter>
Binding bindNull(FieldKind kind, Parameter& buffer) {
  // The single zero unit only gives the driver a non-null pointer; SQL_NULL_DATA in the indicator
  // makes it send NULL and ignore the buffer.
  buffer.wide.assign(1, 0);
  buffer.indicator = SQL_NULL_DATA;
  return Binding{SQL_C_WCHAR, nullSqlType(kind), 1, 0, buffer.wide.data(), 0};
}

template <class Parameter>
Binding bindText(const std::string& text, Parameter& buffer) {
  buffer.wide = toWide(text);
  // The byte length is taken before an empty text gets its zero unit, so "" is sent with length 0;
  // "abc" gives 3 units and 3 * sizeof(SQLWCHAR) bytes.
  buffer.indicator = static_cast<SQLLEN>(buffer.wide.size() * sizeof(SQLWCHAR));
  const SQLULEN size = std::max<SQLULEN>(buffer.wide.size(), 1);
  if (buffer.wide.empty()) buffer.wide.assign(1, 0);
  // Column size counts wide units, at least 1; above 4000 units the text goes as SQL_WLONGVARCHAR.
  const SQLSMALLINT sqlType = size > kLongestPlainText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
  const auto bytes = static_cast<SQLLEN>(buffer.wide.size() * sizeof(SQLWCHAR));
  return Binding{SQL_C_WCHAR, sqlType, size, 0, buffer.wide.data(), bytes};
}

template <class Parameter>
Binding bindDecimal(const Decimal4& decimal, Parameter& buffer) {
  buffer.narrow = vip::tenThousandthsText(decimal.units, '.', vip::TrailingZeros::Keep);
  // The indicator is the text's length, so no terminator is needed; the SQL side is DECIMAL with
  // precision 19 and scale 4.
  buffer.indicator = static_cast<SQLLEN>(buffer.narrow.size());
  return Binding{SQL_C_CHAR, SQL_DECIMAL, 19, 4, buffer.narrow.data(), buffer.indicator};
}

template <class Parameter>
Binding bindDateTime(const vip::DateTime& when, Parameter& buffer) {
  buffer.timestamp.year = static_cast<SQLSMALLINT>(when.year);
  buffer.timestamp.month = static_cast<SQLUSMALLINT>(when.month);
  buffer.timestamp.day = static_cast<SQLUSMALLINT>(when.day);
  buffer.timestamp.hour = static_cast<SQLUSMALLINT>(when.hour);
  buffer.timestamp.minute = static_cast<SQLUSMALLINT>(when.minute);
  buffer.timestamp.second = static_cast<SQLUSMALLINT>(when.second);
  // ODBC fractions are nanoseconds, so 250 ms becomes 250000000; size 23 with 3 digits fits
  // "yyyy-mm-dd hh:mm:ss.fff".
  buffer.timestamp.fraction = static_cast<SQLUINTEGER>(when.millisecond) * 1000000u;
  return Binding{SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &buffer.timestamp, 0};
}

}  // namespace

OdbcStatement::OdbcStatement(const OdbcConnection& connection)
    : m_handle(connection.newStatement()) {}

OdbcStatement::OdbcStatement(const OdbcConnection& connection, const std::string& sql)
    : m_handle(connection.newStatement()) {
  WideText text = toWide(sql);
  check(SQLPrepareW(get(), text.data(), static_cast<SQLINTEGER>(text.size())));
}

void OdbcStatement::reset() noexcept {
  // Return codes are ignored here, as reset() is noexcept.
  SQLFreeStmt(get(), SQL_CLOSE);
  SQLFreeStmt(get(), SQL_RESET_PARAMS);
}

void OdbcStatement::bind(const std::vector<Value>& values,
                         const std::vector<FieldKind>& nullKinds) {
  // Every buffer exists before the first is bound: none moves afterwards.
  m_parameters.assign(values.size(), Parameter{});
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A value without a given kind is sent as a text NULL; ODBC parameters count from 1, hence i +
    // 1.
    const FieldKind kind = i < nullKinds.size() ? nullKinds[i] : FieldKind::String;
    bindOne(static_cast<SQLUSMALLINT>(i + 1), values[i], kind, m_parameters[i]);
  }
}

void OdbcStatement::bindOne(SQLUSMALLINT index, const Value& value, FieldKind nullKind,
                            Parameter& buffer) {
  // A kind of value without its binding here does not compile.
  const Binding binding = std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return bindNull(nullKind, buffer);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return bindText(v, buffer);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          buffer.integer = v;
          // Fixed-size C types take no column size or capacity, so both stay 0.
          return Binding{SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &buffer.integer, 0};
        } else if constexpr (std::is_same_v<T, double>) {
          buffer.real = v;
          return Binding{SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &buffer.real, 0};
        } else if constexpr (std::is_same_v<T, Decimal4>) {
          return bindDecimal(v, buffer);
        } else if constexpr (std::is_same_v<T, vip::DateTime>) {
          return bindDateTime(v, buffer);
        } else {
          static_assert(std::is_same_v<T, bool>, "every kind of value has its binding");
          buffer.bit = v ? 1 : 0;
          return Binding{SQL_C_BIT, SQL_BIT, 1, 0, &buffer.bit, 0};
        }
      },
      value);
  // The driver keeps `binding.data` and `&buffer.indicator` until execution; both point into
  // `buffer`, an element of m_parameters.
  check(SQLBindParameter(get(), index, SQL_PARAM_INPUT, binding.cType, binding.sqlType,
                         binding.size, binding.digits, binding.data, binding.capacity,
                         &buffer.indicator));
}

void OdbcStatement::execute() {
  check(SQLExecute(get()));
}

void OdbcStatement::executeDirect(const std::string& sql) {
  WideText text = toWide(sql);
  check(SQLExecDirectW(get(), text.data(), static_cast<SQLINTEGER>(text.size())));
}

bool OdbcStatement::moreResults() {
  const SQLRETURN rc = SQLMoreResults(get());
  if (rc == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(rc)) {
    // The PostgreSQL driver calls it a sequence error on a statement
    // without rows.
    const auto records = m_handle.diagnostics();
    // Only the first diagnostic record is inspected; any other failure throws from check().
    if (!records.empty() && records.front().sqlState == "HY010") return false;
    check(rc);
  }
  return true;
}

void OdbcStatement::drainResults() {
  // Stepping through every result lets a failure reported in a later result throw here.
  while (moreResults()) {
  }
}

SQLLEN OdbcStatement::rowCount() {
  SQLLEN changed = 0;
  check(SQLRowCount(get(), &changed));
  return changed;
}

SQLSMALLINT OdbcStatement::resultColumns() {
  SQLSMALLINT count = 0;
  check(SQLNumResultCols(get(), &count));
  return count;
}

bool OdbcStatement::fetch() {
  // Relies on check() passing SQL_NO_DATA through, so the end of the rows yields false rather than
  // an error.
  return check(SQLFetch(get())) != SQL_NO_DATA;
}

}  // namespace vip::store
