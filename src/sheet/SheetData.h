#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/CellSink.h"
#include "sheet/CellValue.h"
#include "sheet/StringPool.h"

namespace vip::sheet {

// The cells of one worksheet, indexed once when the workbook is opened.
// Readers add cells in any order (later duplicates win), then call finish().
// Its strings may stand on the workbook's shared strings (`base`).
class SheetData final : public CellSink {
 public:
  static constexpr std::uint32_t kXlsMaxRows = 65536, kXlsMaxCols = 256;
  static constexpr std::uint32_t kXlsxMaxRows = 1048576, kXlsxMaxCols = 16384;

  explicit SheetData(std::uint32_t maxRows = kXlsxMaxRows, std::uint32_t maxCols = kXlsxMaxCols,
                     std::shared_ptr<const StringPool> base = nullptr);

  // Row and column are 1-based; outside the sheet's limits throws SheetError.
  void addCell(std::uint32_t row, const Cell& cell) override;
  // A hint from the reader of how many cells are coming.
  void reserveCells(std::size_t count);
  std::uint32_t addString(std::string_view text) override { return m_strings.add(text); }
  // A hint from the reader of how many strings are coming.
  void reserveStrings(std::size_t count) { m_strings.reserve(count, 8); }
  void setDate1904(bool value) { m_date1904 = value; }
  void finish();

  // Index of the last used row and column of the used range (1 × 1 when empty).
  std::uint32_t lastRow() const { return m_lastRow; }
  std::uint32_t lastCol() const { return m_lastCol; }
  bool date1904() const override { return m_date1904; }

  // nullptr when the sheet holds no cell there.
  const Cell* find(std::uint32_t row, std::uint32_t col) const;
  // The cells present in a row, in column order.
  std::span<const Cell> rowCells(std::uint32_t row) const;
  // Throws SheetError for an index the pool does not hold.
  std::string_view string(std::uint32_t index) const { return m_strings.at(index); }
  const StringPool& strings() const { return m_strings; }

 private:
  struct Pending {
    std::uint32_t row;
    std::uint32_t seq;
    Cell cell;
  };
  void appendInOrder(std::uint32_t row, const Cell& cell);
  void switchToPending();

  std::uint32_t m_maxRows, m_maxCols;
  // While cells arrive in (row, column) order they go straight into m_cells
  // and m_rowStart; the first one out of order moves them all to m_pending,
  // which finish() sorts.
  bool m_inOrder = true;
  bool m_finished = false;
  std::uint32_t m_currentRow = 0;
  std::vector<Pending> m_pending;
  std::vector<Cell> m_cells;              // sorted by (row, col)
  std::vector<std::uint32_t> m_rowStart;  // m_rowStart[r] .. m_rowStart[r+1]
  StringPool m_strings;
  std::uint32_t m_lastRow = 1, m_lastCol = 1;
  bool m_date1904 = false;
};

}  // namespace vip::sheet
