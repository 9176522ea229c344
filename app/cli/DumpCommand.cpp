/*
 * Runs the dump subcommand: opens a workbook and streams either one sheet's cells or the list of
 * its sheets to stdout as JSON Lines, all through one buffered writer. writeSheet prints the used
 * range, then one array per sheet row up to range.rows. Rows the cursor skips become empty arrays,
 * and skipped cells become empty strings. Any failure discards the unwritten buffer and prints the
 * message to stderr. The exit status is 2 for a SheetError of kind NoSuchSheet and 1 for any other
 * failure.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "Commands.h"
#include "Options.h"
#include "sheet/SheetError.h"
#include "sheet/WorkbookFile.h"

namespace vip::cli {
namespace {

constexpr const char* kDumpUsage =
    "usage: vipimport-cli dump [--sheet NAME|N] WORKBOOK\n"
    "       vipimport-cli dump --sheets WORKBOOK\n"
    "\n"
    "Shows a workbook (.xls, .xlsx, .xlsm or .csv) as the import reads it, as\n"
    "JSON Lines: first {\"rows\": R, \"cols\": C}, then one JSON array of C cell\n"
    "texts per sheet row 1..R; a cell that cannot be read shows as\n"
    "{\"error\": \"...\"}.\n"
    "\n"
    "options:\n"
    "  --sheet NAME|N  the sheet to show, by name or 1-based position (default:\n"
    "                  the first sheet, which the import reads)\n"
    "  --sheets        list the worksheets instead, one line each:\n"
    "                  "
    "{\"index\":1,\"name\":\"会员资料\",\"visible\":true,\"rows\":301,\"cols\":12}\n"
    "                  (visible is false for a hidden sheet)\n"
    "  -h, --help      this text\n"
    "\n"
    "exit status: 0 shown; 1 the workbook cannot be read; 2 usage error, or no\n"
    "such sheet (the message lists the sheets there are)\n";

// Output goes through one buffer written in large blocks.
class JsonLinesWriter {
 public:
  // runDump discards the buffer on every error path, so this final flush writes only output from a
  // run that succeeded.
  ~JsonLinesWriter() { flush(); }
  JsonLinesWriter() { m_buffer.reserve(kBlock + 4096); }
  // Copying is deleted because each copy would own a buffer and write it again from its own
  // destructor.
  JsonLinesWriter(const JsonLinesWriter&) = delete;
  JsonLinesWriter& operator=(const JsonLinesWriter&) = delete;

  void raw(std::string_view text) {
    m_buffer.append(text);
    // Writes the buffer once it reaches kBlock, which is 1 << 16 = 65536 bytes; smaller appends
    // just accumulate.
    if (m_buffer.size() >= kBlock) flush();
  }
  void string(std::string_view text) {
    m_buffer.push_back('"');
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        m_buffer.push_back('\\');
        m_buffer.push_back(c);
      } else if (byte < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
        m_buffer.append(escaped);
      } else {
        m_buffer.push_back(c);
      }
    }
    m_buffer.push_back('"');
    if (m_buffer.size() >= kBlock) flush();
  }
  void flush() {
    if (!m_buffer.empty()) std::fwrite(m_buffer.data(), 1, m_buffer.size(), stdout);
    m_buffer.clear();
  }
  // Drops what is not written yet: a sheet that fails is not shown in part.
  // (Its used range is counted before the first line, and a damaged sheet
  // fails there.)
  void discard() { m_buffer.clear(); }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::string m_buffer;
};

// For cols = 3 this writes ["","",""]. For cols = 0 it writes [].
void writeEmptyRow(int cols, JsonLinesWriter& out) {
  out.raw("[");
  for (int col = 1; col <= cols; ++col)
    out.raw(col == 1 ? "\"\"" : ",\"\"");
  out.raw("]\n");
}

// The cursor's current row. Only the cells present are converted; the empty
// ones between are written as "" without a look-up each.
void writeRow(const sheet::RowCursor& rows, int cols, JsonLinesWriter& out) {
  out.raw("[");
  // next is the first column not yet written. Gaps before a present cell are filled with "" so
  // each value sits at its own column index.
  int next = 1;
  for (const sheet::Cell& cell : rows.cells()) {
    const auto col = static_cast<int>(cell.col);
    // Cells beyond the used range's column count are dropped: the loop stops at the first such
    // cell.
    if (col > cols) break;
    for (; next < col; ++next)
      out.raw(next == 1 ? "\"\"" : ",\"\"");
    // The gap filler already wrote columns 1 to col-1, so this comma separates the present cell
    // from them. Example: cols = 4 and cells in columns 2 and 4 holding x and y give
    // ["","x","","y"].
    if (col > 1) out.raw(",");
    // An unreadable cell becomes an error object in its own slot, so the row keeps its width and
    // the remaining cells still print.
    try {
      out.string(rows.text(cell));
    } catch (const sheet::SheetError& error) {
      out.raw("{\"error\": ");
      out.string(error.what());
      out.raw("}");
    }
    next = col + 1;
  }
  // Pads the columns after the last present cell with "", up to cols.
  for (; next <= cols; ++next)
    out.raw(next == 1 ? "\"\"" : ",\"\"");
  out.raw("]\n");
}

// Every row of the sheet, streamed: the used range first, then the rows.
void writeSheet(sheet::WorkbookFile& file, const sheet::SheetInfo& info, JsonLinesWriter& out) {
  const sheet::SheetRange range = file.usedRange(info);
  out.raw("{\"rows\": " + std::to_string(range.rows) + ", \"cols\": " + std::to_string(range.cols) +
          "}\n");
  const auto rows = file.rows(info);
  int next = 1;
  while (rows->next()) {
    // Fills rows the cursor skipped with empty arrays, so line k after the header is sheet row k.
    // If the cursor yields rows 1 and 4, rows 2 and 3 are written as empty arrays.
    for (; next < rows->row(); ++next)
      writeEmptyRow(range.cols, out);
    writeRow(*rows, range.cols, out);
    next = rows->row() + 1;
  }
  // Trailing rows up to range.rows that the cursor never returned are written empty too.
  for (; next <= range.rows; ++next)
    writeEmptyRow(range.cols, out);
}

// Computes each sheet's used range in order to list it, so listing reads every sheet, and a sheet
// that fails ends the listing through the caller's catch.
void writeSheetList(sheet::WorkbookFile& file, JsonLinesWriter& out) {
  for (const sheet::SheetInfo& info : file.sheets()) {
    const sheet::SheetRange range = file.usedRange(info);
    out.raw("{\"index\":" + std::to_string(info.position) + ",\"name\":");
    out.string(info.name);
    out.raw(std::string(",\"visible\":") +
            (info.visibility == sheet::SheetVisibility::Visible ? "true" : "false") + ",\"rows\":" +
            std::to_string(range.rows) + ",\"cols\":" + std::to_string(range.cols) + "}\n");
  }
}

}  // namespace

int runDump(const std::vector<std::string>& args) {
  std::string path;
  std::string sheetChoice;
  bool list = false;
  Options options("vipimport-cli dump", kDumpUsage);
  options.value("--sheet", sheetChoice).flag("--sheets", list).operand("WORKBOOK", path);
  if (const auto stop = options.parse(args)) return *stop;
  // Combining --sheet with --sheets is a usage error with exit 2. This is checked after parsing,
  // since each option is valid alone.
  if (list && options.given("--sheet")) return options.usageError("--sheet and --sheets go apart");

  JsonLinesWriter out;
  try {
    const auto file = sheet::WorkbookFile::open(path);
    if (list) {
      writeSheetList(*file, out);
    } else {
      writeSheet(*file, file->choose(sheetChoice), out);
    }
  } catch (const sheet::SheetError& error) {
    // Drops only what is still buffered; output already flushed in 64 KiB blocks stays on stdout.
    out.discard();
    std::fprintf(stderr, "%s\n", error.what());
    // A missing sheet counts as a usage error (2); any other workbook failure is 1.
    return error.kind() == sheet::SheetError::Kind::NoSuchSheet ? 2 : 1;
  } catch (const std::exception& error) {
    out.discard();
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  out.flush();
  // A failure that fflush reports on stdout, such as a full disk, turns a complete dump into exit
  // 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace vip::cli
