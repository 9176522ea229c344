#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/FormatSettings.h"
#include "sheet/RowCursor.h"
#include "sheet/SheetData.h"
#include "sheet/SheetInfo.h"

namespace vip::sheet {

// A workbook file and its worksheets: .xls (in a compound file or as a bare
// BIFF stream), .xlsx or .xlsm, chosen by the file's signature bytes, or a
// .csv (by its name) read as one sheet of text cells. Opening reads the
// sheet list; a sheet's rows are read when they are asked for, either
// forward through a cursor or whole.
// Every failure throws SheetError with one line naming the file and the
// reason; nothing is ever passed off as the whole workbook.
class WorkbookFile {
 public:
  static std::unique_ptr<WorkbookFile> open(
      const std::string& path, const FormatSettings& settings = defaultFormatSettings());
  // Bytes already in memory, which must outlive the object; `name` stands
  // for the file in messages (and tells a .csv by its ending).
  static std::unique_ptr<WorkbookFile> fromBytes(
      std::span<const unsigned char> bytes, const std::string& name,
      const FormatSettings& settings = defaultFormatSettings());

  virtual ~WorkbookFile() = default;
  WorkbookFile(const WorkbookFile&) = delete;
  WorkbookFile& operator=(const WorkbookFile&) = delete;

  const std::string& name() const { return m_name; }
  // The worksheets in the workbook's order; never empty.
  const std::vector<SheetInfo>& sheets() const { return m_sheets; }
  // The sheet that `choice` names: "" the first; a sheet's name, exactly as
  // written; otherwise a 1-based position. Throws SheetError (no such sheet)
  // naming the sheets there are.
  const SheetInfo& choose(std::string_view choice) const;

  // A sheet's rows, forward.
  virtual std::unique_ptr<RowCursor> rows(const SheetInfo& sheet) = 0;
  // The same for a glance at the first rows: the expected range may be
  // unknown (1 × 1), so an .xlsx without a <dimension> is not counted first.
  virtual std::unique_ptr<RowCursor> firstRows(const SheetInfo& sheet) { return rows(sheet); }
  // A sheet whole, for random access.
  virtual SheetData load(const SheetInfo& sheet) = 0;
  // A sheet's used range, exactly (from every cell of it).
  virtual SheetRange usedRange(const SheetInfo& sheet);

  const FormatSettings& settings() const { return m_settings; }

 protected:
  WorkbookFile(std::string name, const FormatSettings& settings)
      : m_name(std::move(name)), m_settings(settings) {}

  std::string m_name;
  FormatSettings m_settings;
  std::vector<SheetInfo> m_sheets;
};

// The rows of a sheet held whole, as a cursor.
class SheetDataCursor final : public RowCursor {
 public:
  SheetDataCursor(SheetData sheet, const FormatSettings& settings);

 private:
  bool fetch() override;
  SheetData m_sheet;
};

// A name as a message shows it: its folder and the extension removed.
std::string fileStem(const std::string& path);

}  // namespace vip::sheet
