#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/FormatSettings.h"
#include "sheet/SheetError.h"
#include "sheet/Workbook.h"
#include "sheet/XlsxArchive.h"
#include "sheet/XlsxWriter.h"
#include "support/SmallFileSystem.h"

namespace vip::sheet {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, gone with it.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/vip-xlsx-writer-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) m_folder = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path(const std::string& name) const { return m_folder + "/" + name; }
  const std::string& folder() const { return m_folder; }
  // The names the folder holds, hidden ones too.
  std::set<std::string> names() const {
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_folder, ec))
      found.insert(entry.path().filename().string());
    return found;
  }

 private:
  std::string m_folder;
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sheetXml(const std::string& path, int sheet) {
  const std::string bytes = fileText(path);
  XlsxArchive archive(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                      path);
  return archive.readSmall("xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
}

// Whatever texts a workbook we write holds, our reader gives them back: the
// rows to fix that an import writes are imported again as they stand.
TEST(XlsxWriter, TextsReadBackExactly) {
  const std::vector<std::string> texts = {
      "plain",
      "会员卡号",
      " 前后空格 ",
      "_x0041_",
      "_X0041_ and _x005F_",
      "_xFFFE_ written out",
      "a\tb\nc",
      "cr\r\nlf",
      std::string("nul\0inside", 10),
      "\x01\x1f",
      "\xEF\xBF\xBE and \xEF\xBF\xBF",  // U+FFFE and U+FFFF, which XML forbids
      "\xEF\xBF\xBD",                   // U+FFFD, which it allows
      "\xF0\x9F\x98\x80 past the BMP",
      "\xC2\x85 next line, \xC2\x9F",
      "0012",
      "1001",
      "=1+1",
  };
  Scratch scratch;
  const std::string path = scratch.path("round_trip.xlsx");
  {
    XlsxWriter writer(path);
    writer.addSheet("未导入");
    writer.addRow({"title", "", "third"});
    for (const std::string& text : texts)
      writer.addRow({text});
    writer.addSheet("已部分导入");
    writer.addRow({"second sheet"});
    writer.close();
  }
  const auto workbook = Workbook::open(path, defaultFormatSettings());
  ASSERT_EQ(workbook->rowCount(), static_cast<int>(texts.size()) + 1);
  EXPECT_EQ(workbook->colCount(), 3);
  EXPECT_EQ(workbook->cellText(1, 1), "title");
  EXPECT_EQ(workbook->cellText(1, 2), "");
  EXPECT_EQ(workbook->cellText(1, 3), "third");
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(workbook->cellText(static_cast<int>(i) + 2, 1), texts[i]) << "row " << i + 2;
}

// A cell's length is counted as the spreadsheet programs count it, in
// UTF-16 units of what is written; a cut keeps whole characters.
TEST(XlsxWriter, CellTextLengthsAndCuts) {
  struct Case {
    std::string text;
    std::size_t length;
    std::size_t limit;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"abc", 3, 2, "ab"},
      {"会员", 2, 1, "会"},
      {"\xF0\x9F\x98\x80x", 3, 1, ""},  // a pair is not split
      {"_x0041_", 13, 7, "_"},          // the escaped underscore counts 7
      {"a\rb", 9, 8, "a\r"},
      {"\xEF\xBF\xBE", 7, 6, ""},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cellTextLength(c.text), c.length);
    EXPECT_EQ(cellTextPrefix(c.text, c.limit), c.prefix);
    EXPECT_EQ(cellTextPrefix(c.text, c.length), c.text);
  }
  const std::string longText(XlsxWriter::kMaxCellText + 10, 'x');
  EXPECT_EQ(cellTextPrefix(longText).size(), XlsxWriter::kMaxCellText);
}

// Every cell of a workbook, copied with its type into one we write, reads
// back as the same cell text and the same kind of cell: dates of either
// date system, times, currency, numbers, booleans and texts.
TEST(XlsxWriter, TypedCopiesReadBackAsTheyWere) {
  Scratch scratch;
  for (const char* fixture :
       {"libreoffice/lo_values.xls", "libreoffice/lo_values.xlsx", "xls/xlwt_values.xls",
        "xls/xlwt_date1904.xls", "xlsx/plain_date1904.xlsx", "xlsx/date1904_crafted.xlsx",
        "xlsx/cell_types.xlsx", "xlsx/number_formats.xlsx"}) {
    SCOPED_TRACE(fixture);
    const auto source = Workbook::open(std::string(VIP_FIXTURES) + "/sheet/" + fixture);
    const std::string path = scratch.path("copy.xlsx");
    XlsxWriter writer(path);
    const int sheet = writer.addSheet("copy");
    for (int row = 1; row <= source->rowCount(); ++row) {
      std::vector<WrittenCell> cells;
      for (const Cell& cell : source->rowCells(row)) {
        cells.resize(cell.col);
        cells.back() = writtenCopy(*source, cell);
      }
      writer.addCells(sheet, cells);
    }
    writer.close();
    const auto copy = Workbook::open(path);
    for (int row = 1; row <= source->rowCount(); ++row) {
      for (const Cell& cell : source->rowCells(row)) {
        const int col = static_cast<int>(cell.col);
        if (cell.kind == CellKind::Error || cell.kind == CellKind::Unreadable) {
          EXPECT_EQ(copy->cellText(row, col), "") << "row " << row << " col " << col;
          continue;
        }
        EXPECT_EQ(copy->cellText(row, col), source->cellText(cell))
            << "row " << row << " col " << col;
        const auto copied = copy->rowCells(row);
        const auto found = std::find_if(copied.begin(), copied.end(),
                                        [&](const Cell& c) { return c.col == cell.col; });
        if (cell.kind == CellKind::Empty || source->cellText(cell).empty()) continue;
        ASSERT_NE(found, copied.end()) << "row " << row << " col " << col;
        EXPECT_EQ(found->kind, cell.kind) << "row " << row << " col " << col;
        if (cell.kind == CellKind::Number) {
          EXPECT_EQ(found->style, cell.style) << "row " << row << " col " << col;
        }
      }
    }
  }
}

TEST(XlsxWriter, FrozenRowsStayInView) {
  Scratch scratch;
  const std::string path = scratch.path("frozen.xlsx");
  XlsxWriter writer(path);
  writer.addSheet("one");
  writer.addSheet("two");
  writer.freezeRows(0, 1);
  writer.freezeRows(1, 2);
  // Sheets are filled side by side.
  writer.addCells(1, {std::string("note")});
  writer.addCells(0, {std::string("title")});
  writer.addCells(1, {std::string("title")});
  writer.addCells(0, {WrittenNumber{2}});
  writer.close();
  EXPECT_NE(sheetXml(path, 1).find(
                R"(ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen")"),
            std::string::npos)
      << sheetXml(path, 1);
  EXPECT_NE(sheetXml(path, 2).find(R"(ySplit="2" topLeftCell="A3")"), std::string::npos);
  EXPECT_EQ(Workbook::open(path)->cellText(2, 1), "2");
}

TEST(XlsxWriter, FailuresNameTheFile) {
  try {
    XlsxWriter writer("/nonexistent-folder/rejects.xlsx");
    ADD_FAILURE() << "a workbook was started in a folder that does not exist";
  } catch (const SheetError& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/rejects.xlsx"), std::string::npos)
        << error.what();
  }
  Scratch scratch;
  XlsxWriter writer(scratch.path("too_long.xlsx"));
  EXPECT_THROW(writer.addRow({std::string(XlsxWriter::kMaxCellText + 1, 'x')}), SheetError);
  EXPECT_NO_THROW(writer.addRow({std::string(XlsxWriter::kMaxCellText, 'x')}));
  // A folder where the file should be.
  fs::create_directory(scratch.path("folder.xlsx"));
  EXPECT_THROW(XlsxWriter{scratch.path("folder.xlsx")}, SheetError);
  EXPECT_THROW(XlsxWriter{scratch.path(std::string(300, 'n') + ".xlsx")}, SheetError);
}

// Nothing is seen at the path until the workbook is whole: a writer given up
// leaves nothing, and one that closes replaces what was there at once.
TEST(XlsxWriter, TheFileAppearsWholeOrNotAtAll) {
  Scratch scratch;
  const std::string path = scratch.path("rows.xlsx");
  {
    XlsxWriter writer(path);
    writer.addRow({"abandoned"});
  }
  EXPECT_EQ(scratch.names(), std::set<std::string>{});
  {
    XlsxWriter writer(path);
    writer.addRow({"first"});
    writer.close();
  }
  {
    XlsxWriter writer(path);
    writer.addRow({"second"});
    EXPECT_EQ(Workbook::open(path)->cellText(1, 1), "first");
    writer.close();
  }
  EXPECT_EQ(Workbook::open(path)->cellText(1, 1), "second");
  EXPECT_EQ(scratch.names(), std::set<std::string>{"rows.xlsx"});
}

// A disk that fills up while the workbook is written, where the workbook
// goes or where the library keeps its scratch files: a message of ours, the
// older file kept as it was, no file of ours left beside it, and not a word
// from the library on stderr.
TEST(XlsxWriter, AFullDiskKeepsTheOlderFileAndSaysSo) {
  struct Case {
    const char* full;
    const char* says;
  };
  for (const Case& c : {Case{"target folder", "No space left on device"},
                        Case{"temporary folder", "is the temporary folder full?"}}) {
    SCOPED_TRACE(c.full);
    Scratch small;
    Scratch large;
    const bool targetFull = std::string(c.full) == "target folder";
    const Scratch& target = targetFull ? small : large;
    const Scratch& temporary = targetFull ? large : small;
    const std::string path = target.path("rows.xlsx");
    const auto ran = test::runOnSmallFileSystem(small.folder(), 64, [&] {
      ::unsetenv("TMP");
      ::unsetenv("TEMP");
      ::setenv("TMPDIR", temporary.folder().c_str(), 1);
      {
        XlsxWriter writer(path);
        writer.addRow({"older"});
        writer.close();
      }
      try {
        XlsxWriter writer(path);
        for (int row = 0; row < 20000; ++row)
          writer.addRow({"row " + std::to_string(row), std::to_string(row * 7919 % 10007)});
        writer.close();
        std::puts("a workbook larger than the disk was written");
        return 1;
      } catch (const SheetError& error) {
        std::printf("%s\n", error.what());
      }
      if (Workbook::open(path)->cellText(1, 1) != "older") return 2;
      if (target.names() != std::set<std::string>{"rows.xlsx"}) return 3;
      return 0;
    });
    if (const auto* reason = std::get_if<std::string>(&ran)) GTEST_SKIP() << *reason;
    const auto& result = std::get<test::ChildResult>(ran);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("Cannot write the workbook '" + path + "': "), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace vip::sheet
