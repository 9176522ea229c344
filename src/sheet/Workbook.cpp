/*
 * Gives a chosen sheet's cells as text in two ways: open() and fromBytes() load every cell into a
 * SheetData, while stream() keeps the file and reads rows forward through a RowCursor inside the
 * nested Stream. Each accessor asks the stream when there is one and the SheetData otherwise.
 * Stream holds only the last rows asked for, copying each row's own texts into a deque numbered on
 * from the cursor's stable strings. It restarts the cursor from row 1 when a row it has let go is
 * asked for again.
 */
#include "sheet/Workbook.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

#include "sheet/CellText.h"
#include "sheet/WorkbookFile.h"

namespace vip::sheet {
namespace {

// The sheet is chosen first, so the loaded data and the info given to Workbook describe the same
// sheet.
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

// The rows of a sheet read forward through a cursor, the last ones asked
// for kept: each with its cells, and the texts of its own (the shared
// strings stay the cursor's) in one run of numbered texts that loses its
// oldest as their rows go. Text cells of a kept row refer to those numbers,
// counted on from the shared strings.
class Workbook::Stream {
 public:
  Stream(std::unique_ptr<WorkbookFile> file, SheetInfo info, std::size_t keep)
      : m_file(std::move(file)), m_info(std::move(info)), m_keep(std::max<std::size_t>(keep, 1)) {
    restart();
    // The range is fixed before any row is read; advance() refuses cells outside it.
    m_range = m_rows->expectedRange();
  }

  SheetRange range() const { return m_range; }
  bool date1904() const { return m_rows->date1904(); }

  std::span<const Cell> cells(int row) {
    // A row before the oldest one still answerable can only be reached by reading the sheet again
    // from its start.
    if (row < m_knownFrom) restart();
    while (m_streamedTo < row && !m_ended)
      advance();
    // A row held is found by its number; one not held is empty.
    const auto held = std::lower_bound(m_held.begin(), m_held.end(), row,
                                       [](const Held& h, int wanted) { return h.row < wanted; });
    // Held rows are in ascending order, so a binary search finds one; a row the cursor never gave
    // had no cells.
    if (held == m_held.end() || held->row != row) return {};
    return held->cells;
  }

  std::string text(const Cell& cell, const FormatSettings& settings) const {
    if (cell.kind != CellKind::Text && cell.kind != CellKind::Unreadable)
      return sheet::cellText(cell, StringPool(), m_rows->date1904(), settings);
    const std::string_view text = stringAt(cell.text);
    // An unreadable cell's stored text is the reason, which becomes the message of the CellValue
    // error.
    if (cell.kind == CellKind::Unreadable)
      throw SheetError(SheetError::Kind::CellValue, std::string(text));
    return std::string(text);
  }

 private:
  struct Held {
    int row = 0;
    std::vector<Cell> cells;
    std::uint64_t firstText = 0;  // the number of its first own text
  };

  void restart() {
    m_rows = m_file->rows(m_info);
    m_stable = m_rows->stableStrings();
    m_held.clear();
    m_texts.clear();
    // Own texts are numbered from just after the stable strings, so the two kinds of number never
    // overlap.
    m_firstText = m_nextText = m_stable;
    m_knownFrom = 1;
    m_streamedTo = 0;
    m_ended = false;
  }

  void advance() {
    if (!m_rows->next()) {
      m_ended = true;
      // Setting the last row read to the maximum ends the loop in cells(), so any later row reads
      // as empty.
      m_streamedTo = std::numeric_limits<int>::max();
      return;
    }
    const int row = m_rows->row();
    const auto cells = m_rows->cells();
    // The used range was given before the rows: a cell outside it would be
    // left out without a word, so the sheet is refused instead.
    if (row > m_range.rows || static_cast<int>(cells.back().col) > m_range.cols)
      throw SheetError(SheetError::Kind::Malformed,
                       m_file->name() + ": the worksheet says its cells lie in A1:" +
                           cellName(m_range.rows, m_range.cols) + ", but it holds one at " +
                           cellName(row, static_cast<int>(cells.back().col)) +
                           "; open and save it in a spreadsheet program to put that right");
    // The cells are copied because the cursor's span lasts only until its next call of next().
    Held held{row, {cells.begin(), cells.end()}, m_nextText};
    for (Cell& cell : held.cells) {
      // Only text and unreadable cells at or past the stable strings refer to the row's own texts,
      // which the cursor drops with the row: with 5 stable strings and m_nextText at 5, a cell at
      // text 7 has its text copied to the deque and its number becomes 5.
      if ((cell.kind != CellKind::Text && cell.kind != CellKind::Unreadable) ||
          cell.text < m_stable)
        continue;
      m_texts.emplace_back(m_rows->strings().at(cell.text));
      cell.text = static_cast<std::uint32_t>(m_nextText++);
    }
    m_held.push_back(std::move(held));
    m_streamedTo = row;
    while (m_held.size() > m_keep)
      dropOldest();
  }

  void dropOldest() {
    // Rows up to the dropped one can no longer be answered without a restart.
    m_knownFrom = m_held.front().row + 1;
    m_held.pop_front();
    // Texts before the next held row's first text belong to the dropped row; with no row left,
    // every text goes.
    const std::uint64_t keepFrom = m_held.empty() ? m_nextText : m_held.front().firstText;
    while (m_firstText < keepFrom) {
      m_texts.pop_front();
      ++m_firstText;
    }
  }

  std::string_view stringAt(std::uint32_t number) const {
    if (number < m_stable) return m_rows->strings().at(number);
    // A number below m_firstText belongs to a row already dropped.
    if (number < m_firstText || number - m_firstText >= m_texts.size())
      throw SheetError(SheetError::Kind::Malformed,
                       "a cell refers to text " + std::to_string(number) + ", which is not held");
    return m_texts[static_cast<std::size_t>(number - m_firstText)];
  }

  static std::string cellName(int row, int col) {
    std::string letters;
    // Builds column letters from the right in base 26 without a zero: column 28 gives B, then 1
    // gives A, so AB.
    for (; col > 0; col = (col - 1) / 26)
      letters.insert(letters.begin(), static_cast<char>('A' + (col - 1) % 26));
    return letters + std::to_string(row);
  }

  std::unique_ptr<WorkbookFile> m_file;
  SheetInfo m_info;
  std::size_t m_keep;
  std::unique_ptr<RowCursor> m_rows;
  SheetRange m_range;
  std::size_t m_stable = 0;
  std::deque<Held> m_held;  // in ascending row order
  std::deque<std::string> m_texts;
  std::uint64_t m_firstText = 0, m_nextText = 0;
  int m_knownFrom = 1;   // rows from here to m_streamedTo are held or empty
  int m_streamedTo = 0;  // the last row read from the cursor
  bool m_ended = false;
};

std::unique_ptr<Workbook> Workbook::stream(const std::string& path, const FormatSettings& settings,
                                           std::string_view sheet, int keepRows) {
  auto file = WorkbookFile::open(path, settings);
  const SheetInfo info = file->choose(sheet);
  // The SheetData stays empty; each accessor asks the stream instead.
  auto workbook = std::make_unique<Workbook>(SheetData(), settings, info);
  workbook->m_stream = std::make_unique<Stream>(std::move(file), info,
                                                static_cast<std::size_t>(std::max(keepRows, 1)));
  return workbook;
}

Workbook::~Workbook() = default;

Workbook::Workbook(SheetData sheet, const FormatSettings& settings, SheetInfo info)
    : m_sheet(std::move(sheet)), m_settings(settings), m_info(std::move(info)) {}

int Workbook::rowCount() const {
  if (m_stream) return m_stream->range().rows;
  return static_cast<int>(m_sheet.lastRow());
}

int Workbook::colCount() const {
  if (m_stream) return m_stream->range().cols;
  return static_cast<int>(m_sheet.lastCol());
}

std::string Workbook::cellText(int row, int col) const {
  if (row < 1 || col < 1) return {};
  if (m_stream) {
    const auto cells = m_stream->cells(row);
    const auto cell = std::find_if(cells.begin(), cells.end(), [col](const Cell& c) {
      return c.col == static_cast<std::uint32_t>(col);
    });
    return cell != cells.end() ? m_stream->text(*cell, m_settings) : std::string();
  }
  const Cell* cell = m_sheet.find(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
  return cell ? sheet::cellText(*cell, m_sheet, m_settings) : std::string();
}

std::span<const Cell> Workbook::rowCells(int row) const {
  if (row < 1) return {};
  if (m_stream) return m_stream->cells(row);
  return m_sheet.rowCells(static_cast<std::uint32_t>(row));
}

std::string Workbook::cellText(const Cell& cell) const {
  if (m_stream) return m_stream->text(cell, m_settings);
  return sheet::cellText(cell, m_sheet, m_settings);
}

bool Workbook::date1904() const {
  if (m_stream) return m_stream->date1904();
  return m_sheet.date1904();
}

void Workbook::close() {
  m_stream.reset();
  // Assigning a fresh SheetData frees the loaded cells and strings.
  m_sheet = SheetData();
}

}  // namespace vip::sheet
