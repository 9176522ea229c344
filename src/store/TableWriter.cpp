/*
 * TableWriter describes its table once, when it is built, then keeps one record as a value per
 * column plus a flag for each column that was set and a list of columns whose text was cut. Every
 * setter converts through FieldConvert and goes through assign(). insert() gathers the set columns
 * in table order, clears the record, hands the values to the backend and then keeps the names of
 * the cut columns. Calls go set* … then insert() or discard().
 */
#include "store/TableWriter.h"

#include <algorithm>

#include "common/AsciiCase.h"
#include "store/FieldConvert.h"
#include "store/StoreError.h"

namespace vip::store {

TableWriter::TableWriter(Backend& backend, std::string table, std::string name,
                         const FormatSettings& settings)
    : m_backend(backend),
      m_table(std::move(table)),
      m_name(std::move(name)),
      m_settings(settings),
      m_fields(backend.describeTable(m_table)) {
  const std::vector<FieldDef>& fields = *m_fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Only the first identity column of the description is kept.
    if (fields[i].identity && !m_identity) m_identity = i;
  }
  // Both vectors keep the description's size; requireField checks indices against it.
  m_values.resize(fields.size());
  m_assigned.assign(fields.size(), 0);
}

std::optional<std::size_t> findColumn(const std::vector<FieldDef>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (equalsIgnoringCase(fields[i].name, name)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> TableWriter::findField(std::string_view name) const {
  return findColumn(*m_fields, name);
}

std::size_t TableWriter::fieldIndex(std::string_view name) const {
  const auto index = findField(name);
  if (!index) throwFieldNotFound(name);
  return *index;
}

void TableWriter::throwFieldNotFound(std::string_view name) const {
  throw StoreError(m_name + ": Field '" + std::string(name) + "' not found");
}

void TableWriter::requireField(std::size_t field) const {
  if (field >= m_values.size()) throw StoreError(m_name + ": no field " + std::to_string(field));
}

// Each column appears in m_cuts at most once, in the order of its first cut. Setting it again
// without a cut takes it out: cuts on 2 then 5, then 2 set uncut, leave {5}.
void TableWriter::assign(std::size_t field, Value value, bool cut) {
  m_values[field] = std::move(value);
  m_assigned[field] = 1;
  const auto noted = std::find(m_cuts.begin(), m_cuts.end(), field);
  if (cut && noted == m_cuts.end()) m_cuts.push_back(field);
  if (!cut && noted != m_cuts.end()) m_cuts.erase(noted);
}

void TableWriter::setText(std::size_t field, std::string_view text) {
  requireField(field);
  bool cut = false;
  Value value = textToValue((*m_fields)[field], text, m_settings, cut);
  assign(field, std::move(value), cut);
}

void TableWriter::setText(std::size_t field, std::string&& text) {
  requireField(field);
  bool cut = false;
  Value value = textToValue((*m_fields)[field], std::move(text), m_settings, cut);
  assign(field, std::move(value), cut);
}

void TableWriter::setInteger(std::size_t field, std::int64_t value) {
  requireField(field);
  // An integer is never noted as cut.
  assign(field, integerToValue((*m_fields)[field], value), false);
}

void TableWriter::setDouble(std::size_t field, double value) {
  requireField(field);
  bool cut = false;
  Value converted = doubleToValue((*m_fields)[field], value, m_settings, cut);
  assign(field, std::move(converted), cut);
}

void TableWriter::setDateTime(std::size_t field, const vip::DateTime& value) {
  requireField(field);
  bool cut = false;
  Value converted = dateTimeToValue((*m_fields)[field], value, m_settings, cut);
  assign(field, std::move(converted), cut);
}

Value TableWriter::valueFor(std::size_t field, std::string_view text) const {
  requireField(field);
  bool cut = false;
  // The same conversion setText does, but the record is left alone and the cut flag is dropped.
  return textToValue((*m_fields)[field], text, m_settings, cut);
}

const Value* TableWriter::assigned(std::size_t field) const {
  // An index past the end gives nullptr instead of throwing.
  if (field >= m_values.size() || m_assigned[field] == 0) return nullptr;
  return &m_values[field];
}

void TableWriter::discard() {
  // Values stay in place; only the flags decide what the next insert sends, so stale or moved-from
  // values are never sent.
  std::fill(m_assigned.begin(), m_assigned.end(), 0);
  m_cuts.clear();
}

std::optional<std::int64_t> TableWriter::insert(IdentityNeed need) {
  const std::vector<FieldDef>& fields = *m_fields;
  // A number wanted from a table that names no column the store numbers
  // could never come back: nothing is saved.
  if (need == IdentityNeed::Required && !m_identity) {
    // Dropped before the throw, so nothing of this record carries into the next one.
    discard();
    throw StoreError(m_name + ": the store numbers the records of " + m_table +
                     " itself but names no column it numbers");
  }
  m_columns.clear();
  m_row.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (m_assigned[i] == 0) continue;
    m_columns.push_back(&fields[i]);
    // Moved out; discard() below clears the flags, so the moved-from values are not used again.
    m_row.push_back(std::move(m_values[i]));
  }
  // Taken before discard() clears the list. The record is emptied before the backend call, so it
  // is dropped even when that call throws.
  std::vector<std::size_t> cuts = std::move(m_cuts);
  discard();
  const std::optional<std::int64_t> number =
      m_backend.insert(m_table, m_columns, std::move(m_row), need);
  // In the order the columns were cut, as the warnings are logged.
  m_truncated.clear();
  for (const std::size_t index : cuts)
    m_truncated.push_back(fields[index].name);
  return number;
}

}  // namespace vip::store
