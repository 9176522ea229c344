#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sheet/CellValue.h"

namespace vip::sheet {

class Workbook;

// How a written number shows. Dates, times and currency carry a number
// format of their kind, so a reader gives back the cell text the number had.
enum class NumberShape : std::uint8_t { General, Date, DateTime, Time, Currency };

struct WrittenNumber {
  double value = 0;
  NumberShape shape = NumberShape::General;
};

// One cell of a written row: empty, a text, a number, or a boolean.
using WrittenCell = std::variant<std::monostate, std::string, WrittenNumber, bool>;

// A workbook written as .xlsx (through libxlsxwriter): worksheets filled
// row by row, in constant memory however many rows there are. Every text
// reads back exactly as written: our reader and the spreadsheet programs
// decode "_xHHHH_" escapes, so a text that holds one, or a character XML
// cannot carry, is written escaped itself.
//
// The file appears at its path whole, or not at all: the workbook is made
// in memory-backed storage, read back once to prove it whole, then written
// to the path's folder and renamed into place, replacing a file there.
// Nothing is printed; every failure is a SheetError naming the file.
class XlsxWriter {
 public:
  // The longest text a cell holds, counted in UTF-16 units of its escaped
  // form, as the spreadsheet programs count.
  static constexpr std::size_t kMaxCellText = 32767;
  static constexpr std::uint32_t kMaxRows = 1048576;
  static constexpr std::uint32_t kMaxCols = 16384;

  // Starts the workbook for `path`; a folder that cannot take the file fails
  // here with the system's reason. Throws SheetError.
  explicit XlsxWriter(const std::string& path);
  // A workbook never closed leaves nothing behind.
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // Adds a worksheet and returns its number (0 for the first). Each sheet
  // takes its rows in order; sheets may be filled side by side.
  int addSheet(const std::string& name);
  // Keeps the first `rows` rows of `sheet` in view when it scrolls.
  void freezeRows(int sheet, int rows);
  // Appends one row to `sheet`. Throws SheetError (a text longer than a cell
  // holds, a sheet past its last row or column).
  void addCells(int sheet, const std::vector<WrittenCell>& cells);
  // Appends one row of texts to the last sheet added (a first sheet
  // "Sheet1" where none was); empty texts leave their cells empty.
  void addRow(const std::vector<std::string>& texts);
  // Writes the file and puts it in place. Throws SheetError; the path then
  // holds what it held before.
  void close();

  // Why no workbook can be written to `path` (a folder that does not let us
  // in, a name the file system refuses, a folder of that name), checked
  // before anything is written; nothing when one can.
  static std::optional<std::string> refusal(const std::string& path);

 private:
  struct State;
  struct Sheet;
  void prove(std::span<const unsigned char> bytes) const;
  [[noreturn]] void fail(const std::string& why) const;

  std::unique_ptr<State> m_state;
  std::string m_path;
};

// A text as a cell of a written workbook must hold it: "_xHHHH_" sequences
// and characters XML cannot carry escaped, so reading gives the text back.
// A byte that starts no UTF-8 character (our reader never gives one) is
// written as U+FFFD.
std::string escapedCellText(std::string_view text);
// The length of a text as a cell counts it: UTF-16 units of its escaped form.
std::size_t cellTextLength(std::string_view text);
// The longest beginning of `text`, in whole characters, that a cell holds.
std::string_view cellTextPrefix(std::string_view text,
                                std::size_t limit = XlsxWriter::kMaxCellText);

// A cell read from `workbook` as a written workbook holds it: of the same
// type, a date with a date format, so that reading it again gives the same
// cell text. An error value, or one that cannot be read, is left empty.
WrittenCell writtenCopy(const Workbook& workbook, const Cell& cell);

}  // namespace vip::sheet
