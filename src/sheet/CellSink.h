#pragma once

#include <cstdint>
#include <string_view>

#include "sheet/CellValue.h"

namespace vip::sheet {

// Where a format's cell parser puts what it reads: a whole sheet held for
// random access (SheetData), or the row a cursor is reading.
class CellSink {
 public:
  virtual ~CellSink() = default;
  // Row and column are 1-based.
  virtual void addCell(std::uint32_t row, const Cell& cell) = 0;
  // A text for a cell to refer to; returns its index.
  virtual std::uint32_t addString(std::string_view text) = 0;
  virtual bool date1904() const = 0;
  // A row element of the sheet has ended: its cells are all there.
  virtual void rowEnded() {}
};

}  // namespace vip::sheet
