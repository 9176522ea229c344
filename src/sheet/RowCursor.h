#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/FormatSettings.h"
#include "sheet/CellValue.h"
#include "sheet/SheetInfo.h"
#include "sheet/StringPool.h"

namespace vip::sheet {

// The rows of one worksheet, read forward: each row that holds a cell, in
// ascending order, with its cells in column order. Only the current row's
// cells are held (an .xlsx worksheet streams from its XML); a row's cells and
// texts are valid until the next call of next().
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  RowCursor(const RowCursor&) = delete;
  RowCursor& operator=(const RowCursor&) = delete;

  // The used range as the file gives it before any row is read: exact for
  // .xls and .csv; for .xlsx what its <dimension> says (a writer may be wrong
  // about it) or, without one, a count of the cells. Meant for progress.
  SheetRange expectedRange() const { return m_expected; }

  // Moves to the next row that holds a cell (a formatted blank counts);
  // false after the last one. Throws SheetError where the file is damaged.
  bool next();
  int row() const { return static_cast<int>(m_row); }
  std::span<const Cell> cells() const { return m_cells; }
  // The text a cell of the current row yields; throws SheetError (a cell
  // value) where it has none.
  std::string text(const Cell& cell) const;

  // The used range of the rows read so far: once next() has returned false,
  // the sheet's own (its last row and widest column holding a cell).
  SheetRange usedRange() const { return m_used; }

  // The texts the cells refer to. Those below stableStrings() (the
  // workbook's shared strings) stay valid from row to row; a row's own
  // follow them and are gone with the row.
  const StringPool& strings() const { return *m_strings; }
  std::size_t stableStrings() const { return m_stableStrings; }
  bool date1904() const { return m_date1904; }

 protected:
  explicit RowCursor(const FormatSettings& settings) : m_settings(settings) {}

  // Reads the next row holding a cell into m_row, m_cells, m_strings and
  // m_date1904; false at the end of the sheet.
  virtual bool fetch() = 0;

  SheetRange m_expected;
  std::uint32_t m_row = 0;
  std::span<const Cell> m_cells;
  const StringPool* m_strings = nullptr;
  std::size_t m_stableStrings = 0;
  bool m_date1904 = false;

 private:
  FormatSettings m_settings;
  SheetRange m_used;
};

}  // namespace vip::sheet
