#include "sheet/Workbook.h"

#include "sheet/CellText.h"
#include "sheet/WorkbookFile.h"

namespace vip::sheet {
namespace {

std::unique_ptr<Workbook> loadChosen(WorkbookFile& file, std::string_view choice) {
  const SheetInfo& info = file.choose(choice);
  return std::make_unique<Workbook>(file.load(info), file.settings(), info);
}

}  // namespace

std::unique_ptr<Workbook> Workbook::open(const std::string& path, const FormatSettings& settings,
                                         std::string_view sheet) {
  return loadChosen(*WorkbookFile::open(path, settings), sheet);
}

std::unique_ptr<Workbook> Workbook::fromBytes(std::span<const unsigned char> bytes,
                                              const std::string& name,
                                              const FormatSettings& settings,
                                              std::string_view sheet) {
  return loadChosen(*WorkbookFile::fromBytes(bytes, name, settings), sheet);
}

Workbook::Workbook(SheetData sheet, const FormatSettings& settings, SheetInfo info)
    : m_sheet(std::move(sheet)), m_settings(settings), m_info(std::move(info)) {}

int Workbook::rowCount() const {
  return static_cast<int>(m_sheet.lastRow());
}

int Workbook::colCount() const {
  return static_cast<int>(m_sheet.lastCol());
}

std::string Workbook::cellText(int row, int col) const {
  if (row < 1 || col < 1) return {};
  const Cell* cell = m_sheet.find(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
  return cell ? sheet::cellText(*cell, m_sheet, m_settings) : std::string();
}

std::span<const Cell> Workbook::rowCells(int row) const {
  if (row < 1) return {};
  return m_sheet.rowCells(static_cast<std::uint32_t>(row));
}

std::string Workbook::cellText(const Cell& cell) const {
  return sheet::cellText(cell, m_sheet, m_settings);
}

bool Workbook::date1904() const {
  return m_sheet.date1904();
}

void Workbook::close() {
  m_sheet = SheetData();
}

}  // namespace vip::sheet
