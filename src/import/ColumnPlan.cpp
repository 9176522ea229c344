/*
 * Maps each sheet title slot to its entry in a column table and, when field names are given, to
 * that entry's field in the target. It also records which slot last carries each entry. The
 * constructor does all the matching once; at() and lastSlotOf() only look up what it stored.
 */
#include "import/ColumnPlan.h"

#include "store/TableWriter.h"

namespace vip::import {

std::optional<std::size_t> findTitle(std::span<const std::string_view> titles,
                                     std::string_view title) {
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] == title) return i;
  }
  return std::nullopt;
}

// m_lastSlot starts with one empty slot per table entry.
ColumnPlan::ColumnPlan(const TitleRow& titles, std::span<const std::string_view> tableTitles,
                       std::span<const std::string_view> tableFields,
                       const std::vector<store::FieldDef>& target)
    : m_titles(titles), m_columns(titles.size()), m_lastSlot(tableTitles.size()) {
  for (std::size_t slot = 0; slot < titles.size(); ++slot) {
    std::optional<std::size_t> entry;
    // A title that fails to read gets no column here; at() reads it again so the failure surfaces
    // when the slot is used.
    try {
      entry = findTitle(tableTitles, titles.text(slot));
    } catch (...) {
      continue;  // at() throws the title's own failure
    }
    if (!entry) continue;
    // The two-argument constructor passes no field names, so its columns never carry a field.
    m_columns[slot] =
        Column{*entry,
               tableFields.empty() ? std::nullopt : store::findColumn(target, tableFields[*entry])};
    // A later slot with the same title overwrites this. Example: "会员卡号" in slots 2 and 5 gives
    // lastSlotOf 5, and both slots still get a column.
    m_lastSlot[*entry] = slot;
  }
}

ColumnPlan::ColumnPlan(const TitleRow& titles, std::span<const std::string_view> tableTitles)
    : ColumnPlan(titles, tableTitles, {}, {}) {}

std::optional<std::size_t> ColumnPlan::lastSlotOf(std::size_t entry) const {
  return entry < m_lastSlot.size() ? m_lastSlot[entry] : std::nullopt;
}

const ColumnPlan::Column* ColumnPlan::at(std::size_t slot) const {
  if (slot >= m_columns.size()) return nullptr;
  if (!m_columns[slot]) {
    (void)m_titles.text(slot);  // a title that could not be read throws here
    return nullptr;
  }
  return &*m_columns[slot];
}

}  // namespace vip::import
