/*
 * Query keeps one Statement, and open() runs it through the connection's backend, holding the
 * column description and every result row in memory. Reading then moves a row cursor with eof()
 * and next(), and looks columns up by name without regard to case. An empty select of a table only
 * fetches the table's description from the backend and yields no rows. close() and setSql() drop
 * the rows and fall back to a shared empty description, so a closed query finds no field.
 */
#include "store/Query.h"

#include <limits>

#include "store/FieldConvert.h"
#include "store/StoreError.h"
#include "store/TableWriter.h"

namespace vip::store {

namespace {

// A default-constructed Value with static lifetime, so currentValue can return a reference for a
// row or column that does not exist.
const Value kNull{};

// Built once and handed to every closed query, so m_fields is never null and fields() can always
// dereference it.
TableColumns noColumns() {
  static const TableColumns none = std::make_shared<const std::vector<FieldDef>>();
  return none;
}

}  // namespace

Query::Query(Connection& connection, std::string name, const FormatSettings& settings)
    : m_connection(connection),
      m_name(std::move(name)),
      m_settings(settings),
      m_fields(noColumns()) {}

void Query::close() {
  m_open = false;
  m_fields = noColumns();
  m_rows.clear();
  m_row = 0;
}

void Query::setSql(Statement statement) {
  // The old rows are dropped first, so they are never read as results of the new statement.
  if (m_open) close();
  m_sql = std::move(statement);
}

void Query::open() {
  // A second open keeps the rows and the cursor where they are; to run the statement again, call
  // close() first.
  if (m_open) return;
  Backend& backend = m_connection.backend();
  m_rows.clear();
  switch (m_sql.intent()) {
    case Statement::Intent::SelectEmpty:
      // No rows are read here, so eof() is true at once.
      m_fields = backend.describeTable(m_sql.table());
      break;
    case Statement::Intent::IdentityTest:
    case Statement::Intent::Allocation:
      // The numbering statements are the backend's own (Backend::isIdentity,
      // Backend::allocate); they give no rows to read here.
      throw StoreError(m_name + ": this statement gives no rows to read");
    case Statement::Intent::BusinessDate:
    case Statement::Intent::Text: {
      ResultSet result = backend.query(m_sql);
      // The columns are moved into a new shared vector of their own, unlike the description of an
      // empty select.
      m_fields = std::make_shared<const std::vector<FieldDef>>(std::move(result.columns));
      m_rows = std::move(result.rows);
      break;
    }
  }
  m_row = 0;
  m_open = true;
}

bool Query::eof() const {
  // A closed query is always at the end; after the last row m_row equals m_rows.size().
  return !m_open || m_row >= m_rows.size();
}

void Query::next() {
  // The cursor stops at m_rows.size(), so calling next() at the end stays at the end.
  if (m_open && m_row < m_rows.size()) ++m_row;
}

std::optional<std::size_t> Query::findField(std::string_view name) const {
  return findColumn(*m_fields, name);
}

void Query::throwFieldNotFound(std::string_view name) const {
  throw StoreError(m_name + ": Field '" + std::string(name) + "' not found");
}

std::size_t Query::fieldIndex(std::string_view name) const {
  const auto index = findField(name);
  if (!index) throwFieldNotFound(name);
  return *index;
}

const Value& Query::currentValue(std::size_t index) const {
  // At the end, or past a short row, the value reads as kNull instead of throwing; an unknown name
  // still throws in fieldIndex.
  if (m_row < m_rows.size() && index < m_rows[m_row].size()) return m_rows[m_row][index];
  return kNull;
}

const Value& Query::fieldValue(std::string_view name) const {
  return currentValue(fieldIndex(name));
}

std::string Query::fieldAsText(std::string_view name) const {
  return valueToText(fieldValue(name), m_settings);
}

std::int32_t Query::fieldAsInt32(std::string_view name) const {
  const std::size_t index = fieldIndex(name);
  const Value& value = currentValue(index);
  const std::string& field = (*m_fields)[index].name;
  // Only the int64 alternative counts. NULL or any other kind throws; 3000000000 passes this test
  // but is above 2147483647 and throws below.
  const auto* integer = std::get_if<std::int64_t>(&value);
  if (integer == nullptr) {
    throw StoreError(m_name + ": Field '" + field + "' holds no integer value");
  }
  if (*integer < std::numeric_limits<std::int32_t>::min() ||
      *integer > std::numeric_limits<std::int32_t>::max()) {
    throw StoreError(m_name + ": Field '" + field + "' holds " + std::to_string(*integer) +
                     ", beyond the 32-bit integer range");
  }
  return static_cast<std::int32_t>(*integer);
}

}  // namespace vip::store
