#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/CsvReader.h"
#include "sheet/SheetError.h"
#include "sheet/Workbook.h"
#include "sheet/WorkbookFile.h"

namespace vip::sheet {
namespace {

using Grid = std::vector<std::vector<std::string>>;

std::string fixture(const std::string& name) {
  return std::string(VIP_FIXTURES) + "/sheet/csv/" + name;
}

Grid grid(const Workbook& workbook) {
  Grid out;
  for (int row = 1; row <= workbook.rowCount(); ++row) {
    std::vector<std::string> line;
    for (int col = 1; col <= workbook.colCount(); ++col)
      line.push_back(workbook.cellText(row, col));
    out.push_back(line);
  }
  return out;
}

Grid fromBytes(const std::string& text) {
  const auto bytes = std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return grid(*Workbook::fromBytes(bytes, "export.csv"));
}

TEST(CsvReader, ExportsOfEveryEncodingAndSeparator) {
  const Grid members = {{"类别编号", "会员卡号", "姓名", "总余额"},
                        {"01", "VIP0001", "王小明", "12.50"},
                        {"02", "VIP0002", "李红", "0"}};
  const std::vector<std::pair<std::string, Grid>> cases = {
      {"utf8_bom.csv", members},
      {"gb18030.csv", members},  // the empty lines at its end do not count
      {"semicolons.csv",
       {{"会员卡号", "姓名", "备注"}, {"VIP0001", "王小明", "1,5 kg"}, {"VIP0002", "李红", ""}}},
      {"quoted_line_breaks.csv",
       {{"会员卡号", "地址", "备注"},
        {"VIP0001", "北京市\n朝阳区", "说 \"你好\", 再见"},
        {"VIP0002", "a,b", ""},
        {"VIP0003", "", "last"}}},
      {"utf16_tabs.csv", {{"会员卡号", "姓名"}, {"VIP0001", "王小明"}}},
  };
  for (const auto& [name, expected] : cases) {
    const auto workbook = Workbook::open(fixture(name));
    EXPECT_EQ(grid(*workbook), expected) << name;
    EXPECT_EQ(workbook->sheet().name, name.substr(0, name.size() - 4));
  }
}

// Every field is a text cell: what looks like a number keeps its digits and
// zeros, and the import's text rules decide what it becomes.
TEST(CsvReader, EveryCellIsText) {
  const auto workbook = Workbook::open(fixture("utf8_bom.csv"));
  for (const Cell& cell : workbook->rowCells(2))
    EXPECT_EQ(cell.kind, CellKind::Text);
  EXPECT_EQ(workbook->cellText(2, 1), "01");
}

TEST(CsvReader, FieldsLinesAndTheUsedRange) {
  const std::vector<std::pair<std::string, Grid>> cases = {
      {"a,b\nc", {{"a", "b"}, {"c", ""}}},       // the longest record's width
      {"a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}},  // an empty line within counts
      {"a\n\n\n", {{"a"}}},                      // empty lines at the end do not
      {"a,,\n", {{"a", "", ""}}},                // empty fields widen the range
      {"\"\"\"\",\"\"\n", {{"\"", ""}}},         // doubled quotes, an empty quoted field
      {"\"a\"b,c\n", {{"ab", "c"}}},             // text after the closing quote is kept
      {"x\"y,z\n", {{"x\"y", "z"}}},             // a quote inside a field is a character
      {"a\rb,c\n", {{"a\rb", "c"}}},             // a lone CR is no line end
      {"a;b,c\n", {{"a;b", "c"}}},               // the first line's most: commas
      {"a;b;c,d\n1;2;3,4\n", {{"a", "b", "c,d"}, {"1", "2", "3,4"}}},
      {"", {{""}}},  // nothing: one empty cell, as a sheet
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(fromBytes(text), expected) << text;
}

TEST(CsvReader, SeparatorIsSniffedFromTheFirstLine) {
  EXPECT_EQ(sniffCsvSeparator("a,b,c\n1;2;3;4;5"), ',');
  EXPECT_EQ(sniffCsvSeparator("a;b;c\n"), ';');
  EXPECT_EQ(sniffCsvSeparator("a\tb\n"), '\t');
  EXPECT_EQ(sniffCsvSeparator("\"a;b;c\",d\n"), ',');  // separators in quotes do not count
  EXPECT_EQ(sniffCsvSeparator("a;b,c\tx\n"), ',');     // a tie goes to the comma
  EXPECT_EQ(sniffCsvSeparator("single\n"), ',');
}

TEST(CsvReader, BadFilesNameTheLine) {
  using Kind = SheetError::Kind;
  const struct {
    std::string name;
    std::string bytes;  // empty: the fixture
    Kind kind;
    std::string message;
  } cases[] = {
      {"bad_encoding.csv", "", Kind::CodePage, ": line 3 is neither UTF-8 nor GB18030 text"},
      {"unclosed_quote.csv", "", Kind::Malformed,
       ": line 2 opens a quoted field that the file never closes"},
      {"marked.csv",
       "\xEF\xBB\xBF"
       "a\nb\xFF\n",
       Kind::CodePage, ": line 2 is not UTF-8 text, though the file says it is"},
      {"odd.csv",
       std::string("\xFF\xFE"
                   "a\0\n\0b",
                   7),
       Kind::CodePage, ": line 2 ends inside a UTF-16 character"},
      {"wide.csv", std::string(16384, ',') + "\n", Kind::Limits,
       ": line 1 has more than 16384 fields"},
      {"long.csv", "a\n" + std::string(std::size_t{1} << 20, 'x') + "x\n", Kind::Limits,
       ": line 2 is longer than 1 MiB"},
  };
  for (const auto& c : cases) {
    try {
      if (c.bytes.empty()) {
        Workbook::open(fixture(c.name));
      } else {
        const auto bytes =
            std::span(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        Workbook::fromBytes(bytes, c.name);
      }
      ADD_FAILURE() << c.name << " was read";
    } catch (const SheetError& error) {
      const std::string name = c.bytes.empty() ? fixture(c.name) : c.name;
      EXPECT_EQ(std::string(error.what()), name + c.message);
      EXPECT_EQ(error.kind(), c.kind) << c.name;
    }
  }
}

}  // namespace
}  // namespace vip::sheet
