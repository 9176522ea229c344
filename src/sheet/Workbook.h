#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/FormatSettings.h"
#include "sheet/SheetData.h"
#include "sheet/SheetError.h"
#include "sheet/SheetInfo.h"

namespace vip::sheet {

// An open workbook: one worksheet read whole at open, for random access;
// the first in the workbook's sheet order unless `sheet` names another (by
// name or 1-based position, as WorkbookFile::choose takes it). The file is
// any that WorkbookFile opens.
// Every failure to open throws SheetError with one line naming the file and
// the reason; nothing is ever passed off as the whole workbook.
class Workbook {
 public:
  static std::unique_ptr<Workbook> open(const std::string& path,
                                        const FormatSettings& settings = defaultFormatSettings(),
                                        std::string_view sheet = {});
  // Parses bytes already in memory; `name` stands for the file in messages.
  static std::unique_ptr<Workbook> fromBytes(
      std::span<const unsigned char> bytes, const std::string& name,
      const FormatSettings& settings = defaultFormatSettings(), std::string_view sheet = {});

  Workbook(SheetData sheet, const FormatSettings& settings, SheetInfo info = {});

  // Which sheet of the file this is.
  const SheetInfo& sheet() const { return m_info; }

  // Index of the used range's last row / last column.
  int rowCount() const;
  int colCount() const;
  // The cell text of a 1-based row and column; "" where the sheet holds nothing.
  // Throws SheetError where the value has no text (an error value).
  std::string cellText(int row, int col) const;
  // The cells present in a row, in column order, for walks that must not
  // visit every empty column.
  std::span<const Cell> rowCells(int row) const;
  std::string cellText(const Cell& cell) const;
  // Whether the workbook counts its dates from 1904.
  bool date1904() const;
  void close();

 private:
  SheetData m_sheet;
  FormatSettings m_settings;
  SheetInfo m_info;
};

}  // namespace vip::sheet
