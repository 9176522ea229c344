/*
 * Advances through the subclass's fetch() and widens the used range from each row read; text()
 * formats a cell with the cursor's own state.
 */
#include "sheet/RowCursor.h"

#include <algorithm>

#include "sheet/CellText.h"

namespace vip::sheet {

bool RowCursor::next() {
  if (!fetch()) {
    m_cells = {};
    return false;
  }
  m_used.rows = std::max(m_used.rows, static_cast<int>(m_row));
  if (!m_cells.empty()) m_used.cols = std::max(m_used.cols, static_cast<int>(m_cells.back().col));
  return true;
}

std::string RowCursor::text(const Cell& cell) const {
  return cellText(cell, *m_strings, m_date1904, m_settings);
}

}  // namespace vip::sheet
