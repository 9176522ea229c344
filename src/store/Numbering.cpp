#include "store/Numbering.h"

namespace vip::store {

std::string counterKey(std::string_view table, std::string_view column) {
  std::string key;
  key.reserve(column.size() + 1 + table.size());
  key.append(column);
  key += '_';
  key.append(table);
  return key;
}

Numbering::Numbering(Backend& backend, std::string table, std::string column)
    : m_backend(backend), m_table(std::move(table)), m_column(std::move(column)) {}

std::optional<std::int32_t> Numbering::next() {
  // The store numbers an identity column itself when the record is saved.
  if (m_backend.isIdentity(m_table, m_column)) return std::nullopt;
  return m_backend.allocate(m_table, m_column);
}

}  // namespace vip::store
