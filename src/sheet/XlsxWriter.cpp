#include "sheet/XlsxWriter.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>

#include "common/Messages.h"
#include "common/Utf8.h"
#include "sheet/CellText.h"
#include "sheet/SheetError.h"
#include "sheet/WholeFile.h"
#include "sheet/Workbook.h"

namespace vip::sheet {

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_x" followed by four hexadecimal digits and "_" at `at`: a reader decodes
// it, so a text that holds one is written with its underscore escaped.
bool escapeAt(std::string_view text, std::size_t at) {
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
    return false;
  return isHex(text[at + 2]) && isHex(text[at + 3]) && isHex(text[at + 4]) && isHex(text[at + 5]);
}

// What XML 1.0 cannot carry: control characters other than tab and line
// feed (a carriage return would be read as a line feed), and U+FFFE, U+FFFF.
// Surrogates never come as UTF-8 characters.
bool needsEscape(char32_t cp) {
  return (cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0xFFFE || cp == 0xFFFF;
}

// One character of a text as a cell holds it.
struct Piece {
  std::size_t length = 1;  // bytes of the text it stands for
  char32_t codePoint = kReplacementCharacter;
  bool escapeUnderscore = false;  // the "_" of an "_xHHHH_" in the text
  bool escaped = false;           // written as "_xHHHH_"
  // UTF-16 units of the written form.
  std::size_t units() const {
    if (escaped) return 7;
    if (escapeUnderscore) return 7;
    return codePoint >= 0x10000 ? 2 : 1;
  }
};

Piece pieceAt(std::string_view text, std::size_t at) {
  Piece piece;
  if (escapeAt(text, at)) {
    piece.codePoint = '_';
    piece.escapeUnderscore = true;
    return piece;
  }
  const Utf8Char ch = decodeUtf8(text, at);
  piece.length = ch.length;
  piece.codePoint = ch.valid ? ch.codePoint : kReplacementCharacter;
  piece.escaped = needsEscape(piece.codePoint);
  return piece;
}

void appendEscape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[unit >> shift & 0xF];
  out += '_';
}

const char* numberFormatOf(NumberShape shape) {
  switch (shape) {
    case NumberShape::Date:
      return "yyyy-mm-dd";
    case NumberShape::DateTime:
      return "yyyy-mm-dd hh:mm:ss";
    case NumberShape::Time:
      return "hh:mm:ss";
    case NumberShape::Currency:
      return "¥#,##0.00";
    case NumberShape::General:
      break;
  }
  return nullptr;
}

constexpr std::size_t kShapes = 5;

// A date cell's number in the 1900 date system we write, with the shape
// that shows it; a number outside the dates stays a plain number.
WrittenNumber dateCopy(double serial, bool date1904) {
  if (!isDateSerial(serial, date1904)) return {serial, NumberShape::General};
  // A time alone is a fraction of a day below 1 in either date system.
  if (serial >= 0 && serial < 1) return {serial, NumberShape::Time};
  const double value = date1904 ? serial + kDate1904Offset : serial;
  return {value, value == std::floor(value) ? NumberShape::Date : NumberShape::DateTime};
}

std::string memoryPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

std::string escapedCellText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Piece piece = pieceAt(text, at);
    if (piece.escapeUnderscore) {
      out += "_x005F_";  // the rest of the sequence is then read as it stands
    } else if (piece.escaped) {
      appendEscape(out, piece.codePoint);
    } else if (piece.length == 1 && static_cast<unsigned char>(text[at]) >= 0x80) {
      appendUtf8(out, kReplacementCharacter);
    } else {
      out.append(text, at, piece.length);
    }
    at += piece.length;
  }
  return out;
}

std::size_t cellTextLength(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Piece piece = pieceAt(text, at);
    units += piece.units();
    at += piece.length;
  }
  return units;
}

std::string_view cellTextPrefix(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Piece piece = pieceAt(text, at);
    if (units + piece.units() > limit) break;
    units += piece.units();
    at += piece.length;
  }
  return text.substr(0, at);
}

WrittenCell writtenCopy(const Workbook& workbook, const Cell& cell) {
  switch (cell.kind) {
    case CellKind::Text:
      return workbook.cellText(cell);
    case CellKind::Boolean:
      return cell.boolean;
    case CellKind::Number:
      switch (cell.style) {
        case NumberStyle::Date:
          return dateCopy(cell.number, workbook.date1904());
        case NumberStyle::Currency:
          return WrittenNumber{cell.number, NumberShape::Currency};
        case NumberStyle::General:
          break;
      }
      return WrittenNumber{cell.number, NumberShape::General};
    case CellKind::Empty:
    case CellKind::Error:
    case CellKind::Unreadable:
      break;
  }
  return std::monostate{};
}

struct XlsxWriter::Sheet {
  lxw_worksheet* worksheet = nullptr;
  lxw_row_t nextRow = 0;
  lxw_row_t rowsWithCells = 0;  // up to the last row that holds a cell
};

struct XlsxWriter::State {
  explicit State(const std::string& path) : target(path) {}
  ~State() {
    // A workbook never closed is dropped: the library writes it into the
    // memory file, which goes with it.
    if (workbook != nullptr) workbook_close(workbook);
    if (memory >= 0) ::close(memory);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  WholeFile target;
  int memory = -1;
  lxw_workbook* workbook = nullptr;
  std::vector<Sheet> sheets;
  std::array<lxw_format*, kShapes> formats{};
};

XlsxWriter::XlsxWriter(const std::string& path)
    : m_state(std::make_unique<State>(path)), m_path(path) {
  // The library writes the file by its name, into memory here: a full disk
  // then meets only our own writing, in commit(), which says so in our words.
  m_state->memory = ::memfd_create("vipimport-workbook", MFD_CLOEXEC);
  if (m_state->memory < 0) fail(std::strerror(errno));
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  const std::string memory = memoryPath(m_state->memory);
  m_state->workbook = workbook_new_opt(memory.c_str(), &options);
  if (m_state->workbook == nullptr) fail("the workbook could not be started");
  for (std::size_t shape = 0; shape < kShapes; ++shape) {
    const char* code = numberFormatOf(static_cast<NumberShape>(shape));
    if (code == nullptr) continue;
    lxw_format* format = workbook_add_format(m_state->workbook);
    if (format == nullptr) fail("the workbook could not be started");
    format_set_num_format(format, code);
    m_state->formats[shape] = format;
  }
}

XlsxWriter::~XlsxWriter() = default;

int XlsxWriter::addSheet(const std::string& name) {
  // Checked first: the library prints its own warning for a name it refuses.
  const lxw_error rc = workbook_validate_sheet_name(m_state->workbook, name.c_str());
  if (rc != LXW_NO_ERROR)
    fail("no sheet named '" + vip::messageText(name) + "' can be added: " + lxw_strerror(rc));
  lxw_worksheet* worksheet = workbook_add_worksheet(m_state->workbook, name.c_str());
  if (worksheet == nullptr) fail("no sheet named '" + vip::messageText(name) + "' could be added");
  m_state->sheets.push_back(Sheet{worksheet});
  return static_cast<int>(m_state->sheets.size()) - 1;
}

void XlsxWriter::freezeRows(int sheet, int rows) {
  worksheet_freeze_panes(m_state->sheets.at(static_cast<std::size_t>(sheet)).worksheet,
                         static_cast<lxw_row_t>(rows), 0);
}

void XlsxWriter::addCells(int sheetNumber, const std::vector<WrittenCell>& cells) {
  Sheet& sheet = m_state->sheets.at(static_cast<std::size_t>(sheetNumber));
  if (sheet.nextRow >= kMaxRows) fail("a sheet holds at most 1048576 rows");
  if (cells.size() > kMaxCols) fail("a sheet holds at most 16384 columns");
  const lxw_row_t row = sheet.nextRow++;
  for (std::size_t col = 0; col < cells.size(); ++col) {
    const auto at = static_cast<lxw_col_t>(col);
    lxw_error rc = LXW_NO_ERROR;
    if (const auto* text = std::get_if<std::string>(&cells[col])) {
      if (text->empty()) continue;
      if (cellTextLength(*text) > kMaxCellText)
        fail("a text of column " + std::to_string(col + 1) + " is longer than a cell holds");
      rc =
          worksheet_write_string(sheet.worksheet, row, at, escapedCellText(*text).c_str(), nullptr);
    } else if (const auto* number = std::get_if<WrittenNumber>(&cells[col])) {
      lxw_format* format = m_state->formats[static_cast<std::size_t>(number->shape)];
      rc = worksheet_write_number(sheet.worksheet, row, at, number->value, format);
    } else if (const auto* boolean = std::get_if<bool>(&cells[col])) {
      rc = worksheet_write_boolean(sheet.worksheet, row, at, *boolean ? 1 : 0, nullptr);
    } else {
      continue;
    }
    if (rc != LXW_NO_ERROR) fail(lxw_strerror(rc));
    sheet.rowsWithCells = row + 1;
  }
}

void XlsxWriter::addRow(const std::vector<std::string>& texts) {
  if (m_state->sheets.empty()) addSheet("Sheet1");
  addCells(static_cast<int>(m_state->sheets.size()) - 1,
           std::vector<WrittenCell>(texts.begin(), texts.end()));
}

std::optional<std::string> XlsxWriter::refusal(const std::string& path) {
  return WholeFile::refusal(path);
}

void XlsxWriter::close() {
  if (m_state->sheets.empty()) addSheet("Sheet1");
  lxw_workbook* workbook = m_state->workbook;
  m_state->workbook = nullptr;
  const lxw_error rc = workbook_close(workbook);
  if (rc != LXW_NO_ERROR) fail(lxw_strerror(rc));
  struct stat written {};
  if (::fstat(m_state->memory, &written) != 0) fail(std::strerror(errno));
  const auto size = static_cast<std::size_t>(written.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, m_state->memory, 0);
  if (mapped == MAP_FAILED) fail(std::strerror(errno));
  const std::unique_ptr<void, std::function<void(void*)>> unmap(
      mapped, [size](void* at) { ::munmap(at, size); });
  const std::span<const unsigned char> bytes(static_cast<const unsigned char*>(mapped), size);
  prove(bytes);
  m_state->target.commit(bytes);
}

// The library does not check the writes of its scratch files (in the
// temporary folder): one that fills up would leave rows out of the file
// without a word. Read back, the first sheet must parse whole and hold every
// row written to it.
void XlsxWriter::prove(std::span<const unsigned char> bytes) const {
  const Sheet& first = m_state->sheets.front();
  const int expected = std::max<int>(1, static_cast<int>(first.rowsWithCells));
  int found = 0;
  try {
    found = Workbook::fromBytes(bytes, m_path)->rowCount();
  } catch (const SheetError& error) {
    fail(std::string("it did not read back whole; is the temporary folder full? (") + error.what() +
         ")");
  }
  if (found != expected)
    fail("it read back with " + std::to_string(found) + " rows of " + std::to_string(expected) +
         "; is the temporary folder full?");
}

void XlsxWriter::fail(const std::string& why) const {
  throw SheetError(SheetError::Kind::CannotWrite,
                   "Cannot write the workbook '" + vip::messageText(m_path) + "': " + why);
}

}  // namespace vip::sheet
