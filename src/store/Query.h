#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/FormatSettings.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/Value.h"

namespace vip::store {

// A dataset on the store connection for what the program reads (qryTmp's
// business date, the check's look-ups): opened on a statement it holds the
// result rows; opened on an empty select of a table it describes the
// table's columns. Records are written through a TableWriter.
class Query {
 public:
  Query(Connection& connection, std::string name,
        const FormatSettings& settings = defaultFormatSettings());

  const std::string& name() const { return m_name; }
  Connection& connection() const { return m_connection; }

  bool isOpen() const { return m_open; }
  void close();
  // A new statement closes the result of the old one.
  void setSql(Statement statement);
  const Statement& sql() const { return m_sql; }
  // Opens the connection first when it is closed.
  void open();

  // Reading results.
  bool eof() const;
  void next();
  const std::vector<FieldDef>& fields() const { return *m_fields; }
  // The same description as every query opened on the table shares it: a
  // caller that resolved names against it may keep its indices while it is
  // the same.
  const TableColumns& sharedFields() const { return m_fields; }
  // Index of a column, without regard to letter case.
  std::optional<std::size_t> findField(std::string_view name) const;
  // The same, throwing "<query name>: Field '<name>' not found".
  std::size_t fieldIndex(std::string_view name) const;
  [[noreturn]] void throwFieldNotFound(std::string_view name) const;
  // The current row's column as text; NULL gives "".
  std::string fieldAsText(std::string_view name) const;
  // The current row's column as a 32-bit integer; NULL, a fraction or a
  // number beyond the range throws.
  std::int32_t fieldAsInt32(std::string_view name) const;
  // The current row's column as the store gave it.
  const Value& fieldValue(std::string_view name) const;

 private:
  const Value& currentValue(std::size_t index) const;

  Connection& m_connection;
  std::string m_name;
  FormatSettings m_settings;
  Statement m_sql = Statement::text({});
  bool m_open = false;
  std::shared_ptr<const std::vector<FieldDef>> m_fields;
  std::vector<std::vector<Value>> m_rows;
  std::size_t m_row = 0;
};

}  // namespace vip::store
