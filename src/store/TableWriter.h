#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "store/Backend.h"
#include "store/Value.h"

namespace vip::store {

// The index of a column in a table's description, without regard to letter
// case, as the store resolves names; nothing when the table lacks it.
std::optional<std::size_t> findColumn(const std::vector<FieldDef>& fields, std::string_view name);

// The records of one table as the import writes them (qryInsert on a
// phase's target, qryDetail on the entries): the table described once, as
// an empty select of it gives its columns (kind, declared length,
// writability, identity; found without regard to letter case), then one
// record at a time filled column by column and inserted, by itself or into
// the open transaction.
class TableWriter {
 public:
  // `name` stands for the writer in messages: "qryInsert: Field 'X' not found".
  TableWriter(Backend& backend, std::string table, std::string name,
              const FormatSettings& settings = defaultFormatSettings());

  Backend& backend() const { return m_backend; }
  const std::string& table() const { return m_table; }
  const std::string& name() const { return m_name; }
  const std::vector<FieldDef>& fields() const { return *m_fields; }

  // Index of a column, without regard to letter case.
  std::optional<std::size_t> findField(std::string_view name) const;
  // The same, throwing "<name>: Field '<column>' not found".
  std::size_t fieldIndex(std::string_view name) const;
  [[noreturn]] void throwFieldNotFound(std::string_view name) const;
  // The column the store numbers itself; none when the table has none.
  std::optional<std::size_t> identityField() const { return m_identity; }

  // Values for the record being filled, converted for their column with the
  // data layer's rules and messages; a text too long for its column is cut
  // and noted. A column set twice keeps the second value.
  void setText(std::size_t field, std::string_view text);
  // The same, taking the text over where the column keeps it as text.
  void setText(std::size_t field, std::string&& text);
  void setText(std::size_t field, const char* text) { setText(field, std::string_view(text)); }
  void setInteger(std::size_t field, std::int64_t value);
  void setDouble(std::size_t field, double value);
  void setDateTime(std::size_t field, const vip::DateTime& value);
  // A text as it would go into a column, without assigning it.
  Value valueFor(std::size_t field, std::string_view text) const;
  // The value a column of the record has received, nullptr where none.
  const Value* assigned(std::size_t field) const;

  // Inserts the columns that received a value and starts an empty record;
  // returns the number the store gave the identity column. On failure the
  // record is dropped and nothing of it stays for the next one.
  std::optional<std::int64_t> insert(IdentityNeed need = IdentityNeed::Optional);
  // Drops the record being filled.
  void discard();

  // Columns whose text was cut to the declared length in the record last
  // inserted.
  const std::vector<std::string>& truncatedColumns() const { return m_truncated; }

 private:
  void assign(std::size_t field, Value value, bool cut);
  void requireField(std::size_t field) const;

  Backend& m_backend;
  std::string m_table;
  std::string m_name;
  FormatSettings m_settings;
  TableColumns m_fields;
  std::optional<std::size_t> m_identity;
  // The record being filled, by field, and which fields it has.
  std::vector<Value> m_values;
  std::vector<char> m_assigned;
  std::vector<std::size_t> m_cuts;
  std::vector<std::string> m_truncated;
  // Reused for every insert: the columns given and their values.
  std::vector<const FieldDef*> m_columns;
  std::vector<Value> m_row;
};

}  // namespace vip::store
