#include "import/RejectsWorkbook.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>

#include "common/Messages.h"
#include "common/Utf8.h"
#include "sheet/XlsxWriter.h"

namespace vip::import {

namespace {

using sheet::WrittenCell;
using sheet::XlsxWriter;

constexpr const char* kRowTitle = "原行号";
constexpr const char* kReasonTitle = "失败原因";
constexpr const char* kPartialNote =
    "以下会员已保存,只有期初余额记录未能保存:请勿再整行导入,按VCM_ID在系统中补录其余额";

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decodeUtf8(text, at).length)
    ++count;
  return count;
}

// `reason`, then `notes`, in one cell: a reason too long for it is cut
// first, so the notes of the cut texts stay whole.
std::string reasonCell(const std::string& reason, const std::string& notes) {
  std::string joined = notes.empty() ? reason : reason + ";" + notes;
  if (sheet::cellTextLength(joined) <= XlsxWriter::kMaxCellText) return joined;
  const std::string tail = "…" + (notes.empty() ? "" : ";" + notes);
  const std::size_t room = XlsxWriter::kMaxCellText - sheet::cellTextLength(tail);
  return std::string(sheet::cellTextPrefix(reason, room)) + tail;
}

WrittenCell numberCell(const std::string& digits) {
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && end == digits.data() + digits.size()) return sheet::WrittenNumber{value};
  return digits;
}

std::vector<WrittenCell> joined(std::vector<WrittenCell> cells, std::vector<WrittenCell> more) {
  cells.insert(cells.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  return cells;
}

// The columns of a sheet that the workbook of its rows to fix copies: the
// whole used range but the two columns of an earlier such workbook, which
// are written anew.
class RowCopy {
 public:
  explicit RowCopy(const sheet::Workbook& workbook) : m_workbook(workbook) {
    const int colCount = std::max(workbook.colCount(), 0);
    std::vector<std::string> titles(static_cast<std::size_t>(colCount));
    for (const sheet::Cell& cell : workbook.rowCells(1)) {
      if (cell.col > static_cast<std::uint32_t>(colCount)) break;
      try {
        titles[cell.col - 1] = workbook.cellText(cell);
      } catch (const std::exception&) {
        // a title without a text matches nothing; copied empty
      }
    }
    m_outputOf.assign(static_cast<std::size_t>(colCount) + 1, -1);
    for (int col = 1; col <= colCount; ++col) {
      const std::string& title = titles[static_cast<std::size_t>(col) - 1];
      if (title == kRowTitle || title == kReasonTitle) continue;
      m_outputOf[static_cast<std::size_t>(col)] = static_cast<int>(m_titleTexts.size());
      m_titleTexts.push_back(title);
    }
    std::string unused;
    m_titleCells = cells(1, unused);
  }

  const std::vector<WrittenCell>& titles() const { return m_titleCells; }

  // A row's cells, each of the type it had. A text longer than a cell holds
  // is cut, and `notes` says so.
  std::vector<WrittenCell> cells(int row, std::string& notes) const {
    std::vector<WrittenCell> out(m_titleTexts.size());
    for (const sheet::Cell& cell : m_workbook.rowCells(row)) {
      if (cell.col >= m_outputOf.size()) break;
      const int at = m_outputOf[cell.col];
      if (at < 0) continue;
      WrittenCell copy;
      try {
        copy = sheet::writtenCopy(m_workbook, cell);
      } catch (const std::exception&) {
        continue;  // a cell without a text stays empty; the row's reason says why
      }
      if (auto* text = std::get_if<std::string>(&copy)) cut(*text, cell.col, notes);
      out[static_cast<std::size_t>(at)] = std::move(copy);
    }
    return out;
  }

 private:
  void cut(std::string& text, std::uint32_t col, std::string& notes) const {
    if (sheet::cellTextLength(text) <= XlsxWriter::kMaxCellText) return;
    const std::string kept(sheet::cellTextPrefix(text));
    const std::string& title = m_titleTexts[static_cast<std::size_t>(m_outputOf[col])];
    // Appended piece by piece: `"'" + std::string&&` inlined makes GCC 12
    // warn of an overlapping copy (-Wrestrict) in the Release build.
    if (!notes.empty()) notes += ";";
    notes += "第";
    notes += std::to_string(col);
    notes += "列";
    if (!title.empty()) {
      notes += "'";
      notes += vip::messageText(title, 60);
      notes += "'";
    }
    notes += "的文字长";
    notes += std::to_string(characterCount(text));
    notes += "个字符,超出单元格的上限,只写入了前";
    notes += std::to_string(characterCount(kept));
    notes += "个字符";
    text = kept;
  }

  const sheet::Workbook& m_workbook;
  std::vector<int> m_outputOf;            // by sheet column: where it is written, or -1
  std::vector<std::string> m_titleTexts;  // by written column
  std::vector<WrittenCell> m_titleCells;
};

}  // namespace

RejectsWorkbook::RejectsWorkbook(const std::string& name) : m_base(name) {
  if (m_base.size() > 5 && m_base.compare(m_base.size() - 5, 5, ".xlsx") == 0)
    m_base.resize(m_base.size() - 5);
}

std::string RejectsWorkbook::pathOf(Phase phase) const {
  return m_base + (phase == Phase::Categories ? ".categories.xlsx" : ".members.xlsx");
}

void RejectsWorkbook::phaseStarted(Phase, const std::string&, const sheet::Workbook&) {
  m_rejected.clear();
  m_notImported.clear();
  m_partial.clear();
}

void RejectsWorkbook::rowRejected(Phase, int row, const std::string& message) {
  m_rejected[row] = message;
  m_partial.erase(row);
}

void RejectsWorkbook::rowPartlySaved(Phase, int row, std::int64_t memberId,
                                     const std::string& message) {
  m_partial[row] = Partial{std::to_string(memberId), message};
}

void RejectsWorkbook::rowsNotImported(Phase, int first, int last, const std::string& reason) {
  if (first > last) return;
  m_notImported.push_back(Range{first, last, reason});
  // A member saved in a batch that was rolled back is no longer saved.
  m_partial.erase(m_partial.lower_bound(first), m_partial.upper_bound(last));
}

const std::string* RejectsWorkbook::reasonFor(int row) const {
  if (const auto found = m_rejected.find(row); found != m_rejected.end()) return &found->second;
  for (const Range& range : m_notImported) {
    if (row >= range.first && row <= range.last) return &range.reason;
  }
  return nullptr;
}

void RejectsWorkbook::phaseEnded(Phase phase, const sheet::Workbook& workbook) {
  // Called on every way out of a phase, a failing one too: a workbook that
  // cannot be written is reported, never thrown.
  try {
    write(phase, workbook);
  } catch (const std::exception& error) {
    noteFailure(error.what());
  }
}

void RejectsWorkbook::finish() {
  for (const Phase phase : {Phase::Categories, Phase::Members}) {
    const std::string path = pathOf(phase);
    if (std::find(m_written.begin(), m_written.end(), path) != m_written.end()) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      noteFailure("the older workbook '" + vip::messageText(path) +
                  "' could not be removed: " + std::strerror(errno));
  }
}

void RejectsWorkbook::noteFailure(const std::string& why) {
  if (m_failure.empty()) m_failure = why;
}

// One pass over the sheet's rows in order, each row's cells read once.
void RejectsWorkbook::write(Phase phase, const sheet::Workbook& workbook) {
  if (m_rejected.empty() && m_notImported.empty() && m_partial.empty()) return;
  const std::string path = pathOf(phase);
  const RowCopy copy(workbook);
  XlsxWriter writer(path);
  const int rejected = writer.addSheet("未导入");
  writer.freezeRows(rejected, 1);
  writer.addCells(rejected, joined(copy.titles(), {kRowTitle, kReasonTitle}));
  int partial = -1;
  if (!m_partial.empty()) {
    partial = writer.addSheet("已部分导入");
    writer.freezeRows(partial, 2);
    writer.addCells(partial, {kPartialNote});
    writer.addCells(partial, joined(copy.titles(), {kRowTitle, "VCM_ID", kReasonTitle}));
  }
  for (int row = 2; row <= workbook.rowCount(); ++row) {
    const std::string* reason = reasonFor(row);
    const auto saved = m_partial.find(row);
    if (reason == nullptr && saved == m_partial.end()) continue;
    std::string notes;
    std::vector<WrittenCell> cells = copy.cells(row, notes);
    const sheet::WrittenNumber sheetRow{static_cast<double>(row)};
    if (reason != nullptr) {
      writer.addCells(rejected, joined(std::move(cells), {sheetRow, reasonCell(*reason, notes)}));
    } else {
      writer.addCells(partial,
                      joined(std::move(cells), {sheetRow, numberCell(saved->second.memberId),
                                                reasonCell(saved->second.message, notes)}));
    }
  }
  writer.close();
  m_written.push_back(path);
}

}  // namespace vip::import
