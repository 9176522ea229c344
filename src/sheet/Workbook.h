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

  // The sheet read forward as its rows are asked for, in bounded memory: an
  // .xlsx worksheet streams from its XML and only the rows asked for last
  // are held, at least `keepRows` of them (a batch that is done again asks
  // for its rows once more). The used range is known at once: from the
  // worksheet's <dimension> (or a count of its cells where it has none); a
  // cell outside it is refused when it comes. A row asked for before those
  // held reads the sheet again from its start.
  static std::unique_ptr<Workbook> stream(const std::string& path, const FormatSettings& settings,
                                          std::string_view sheet, int keepRows);

  Workbook(SheetData sheet, const FormatSettings& settings, SheetInfo info = {});
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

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
  class Stream;

  SheetData m_sheet;
  FormatSettings m_settings;
  SheetInfo m_info;
  std::unique_ptr<Stream> m_stream;  // set when the rows are read forward
};

}  // namespace vip::sheet
