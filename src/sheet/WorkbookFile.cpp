#include "sheet/WorkbookFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/AsciiCase.h"
#include "sheet/CsvReader.h"
#include "sheet/SheetError.h"
#include "sheet/WorkbookBytes.h"
#include "sheet/XlsReader.h"
#include "sheet/XlsxReader.h"

namespace vip::sheet {
namespace {

constexpr unsigned char kCompoundFileSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr unsigned char kZipSignature[] = {'P', 'K', 0x03, 0x04};

template <std::size_t N>
bool startsWith(std::span<const unsigned char> bytes, const unsigned char (&signature)[N]) {
  return bytes.size() >= N && std::memcmp(bytes.data(), signature, N) == 0;
}

bool isCsvName(const std::string& name) {
  return name.size() >= 4 &&
         equalsIgnoringCase(std::string_view(name).substr(name.size() - 4), ".csv");
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void cannotRead(const std::string& path, int error) {
  throw SheetError(SheetError::Kind::CannotRead,
                   path + ": cannot read the workbook: " + std::strerror(error));
}

std::vector<unsigned char> readWhole(std::FILE* file, const std::string& path) {
  // One read into a buffer of the file's size, so the bytes are held once;
  // the loop after it only matters for a file that grows or has no size.
  std::vector<unsigned char> bytes;
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && info.st_size > 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  }
  unsigned char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + got);
  if (std::ferror(file) != 0) cannotRead(path, errno);
  return bytes;
}

std::unique_ptr<WorkbookFile> openBytes(WorkbookBytes bytes, const std::string& name,
                                        const FormatSettings& settings) {
  const auto view = bytes.view;
  if (isCsvName(name)) return openCsv(std::move(bytes), name, settings);
  if (view.empty())
    throw SheetError(SheetError::Kind::NotAWorkbook,
                     name + ": the file is empty, not an Excel workbook");
  if (startsWith(view, kCompoundFileSignature) || isBiffStream(view))
    return openXls(std::move(bytes), name, settings);
  if (startsWith(view, kZipSignature)) return openXlsx(std::move(bytes), name, settings);
  throw SheetError(SheetError::Kind::NotAWorkbook,
                   name + ": not an Excel workbook (.xls or .xlsx)");
}

}  // namespace

std::unique_ptr<WorkbookFile> WorkbookFile::open(const std::string& path,
                                                 const FormatSettings& settings) {
  const File file(std::fopen(path.c_str(), "rb"));
  if (!file)
    throw SheetError(SheetError::Kind::CannotRead,
                     path + ": cannot open the workbook: " + std::strerror(errno));
  WorkbookBytes bytes;
  unsigned char head[sizeof kZipSignature] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::ferror(file.get()) != 0) cannotRead(path, errno);
  if (!isCsvName(path) && startsWith(std::span<const unsigned char>(head, got), kZipSignature)) {
    // A package stays on disk: its parts are inflated from the file as
    // they are read, so a large worksheet never sits in memory.
    bytes.path = path;
    return openXlsx(std::move(bytes), path, settings);
  }
  std::rewind(file.get());
  bytes.owned = readWhole(file.get(), path);
  bytes.view = bytes.owned;
  return openBytes(std::move(bytes), path, settings);
}

std::unique_ptr<WorkbookFile> WorkbookFile::fromBytes(std::span<const unsigned char> bytes,
                                                      const std::string& name,
                                                      const FormatSettings& settings) {
  WorkbookBytes source;
  source.view = bytes;
  return openBytes(std::move(source), name, settings);
}

const SheetInfo& WorkbookFile::choose(std::string_view choice) const {
  if (choice.empty()) return m_sheets.front();
  for (const SheetInfo& sheet : m_sheets)
    if (sheet.name == choice) return sheet;
  if (choice.find_first_not_of("0123456789") == std::string_view::npos && choice.size() <= 9) {
    const int position = std::stoi(std::string(choice));
    if (position >= 1 && position <= static_cast<int>(m_sheets.size()))
      return m_sheets[static_cast<std::size_t>(position - 1)];
  }
  std::string list;
  for (const SheetInfo& sheet : m_sheets) {
    if (!list.empty()) list += ", ";
    list += std::to_string(sheet.position) + " '" + sheet.name + "'";
  }
  throw SheetError(SheetError::Kind::NoSuchSheet, m_name + ": the workbook has no sheet '" +
                                                      std::string(choice) +
                                                      "' (its sheets: " + list + ")");
}

SheetRange WorkbookFile::usedRange(const SheetInfo& sheet) {
  const SheetData data = load(sheet);
  return {static_cast<int>(data.lastRow()), static_cast<int>(data.lastCol())};
}

SheetDataCursor::SheetDataCursor(SheetData sheet, const FormatSettings& settings)
    : RowCursor(settings), m_sheet(std::move(sheet)) {
  m_expected = {static_cast<int>(m_sheet.lastRow()), static_cast<int>(m_sheet.lastCol())};
  m_strings = &m_sheet.strings();
  m_stableStrings = m_sheet.strings().size();
  m_date1904 = m_sheet.date1904();
}

bool SheetDataCursor::fetch() {
  while (m_row < m_sheet.lastRow()) {
    ++m_row;
    m_cells = m_sheet.rowCells(m_row);
    if (!m_cells.empty()) return true;
  }
  return false;
}

std::string fileStem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace vip::sheet
