/*
 * Tests opening a workbook file by path, listing its sheets and choosing one. It also reads a
 * sheet either whole through Workbook or row by row through a cursor or a streamed Workbook. The
 * two walk helpers turn a cursor and a whole sheet into the same list of lines, one per row that
 * holds cells, so a test can compare the two reads line for line. A cell whose text fails is
 * marked #ERROR instead of ending the walk. Fixtures come from the xls, xlsx and csv folders,
 * picked by the file's extension.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/SheetError.h"
#include "sheet/Workbook.h"
#include "sheet/WorkbookFile.h"

namespace vip::sheet {
namespace {

// Names ending in neither .xlsx nor .csv fall to the xls folder.
std::string fixture(const std::string& name) {
  const std::string folder = name.ends_with(".xlsx")  ? "xlsx"
                             : name.ends_with(".csv") ? "csv"
                                                      : "xls";
  return std::string(VIP_FIXTURES) + "/sheet/" + folder + "/" + name;
}

// Every row a cursor gives: its number, then its cells' texts by column.
std::vector<std::string> walk(RowCursor& rows) {
  std::vector<std::string> out;
  while (rows.next()) {
    std::string line = std::to_string(rows.row()) + ":";
    for (const Cell& cell : rows.cells()) {
      line += " " + std::to_string(cell.col) + "=";
      // A SheetError from one cell is caught, so the remaining cells and rows are still compared.
      try {
        line += rows.text(cell);
      } catch (const SheetError&) {
        line += "#ERROR";
      }
    }
    out.push_back(line);
  }
  return out;
}

// The same rows, from the sheet read whole.
std::vector<std::string> walk(const Workbook& workbook) {
  std::vector<std::string> out;
  for (int row = 1; row <= workbook.rowCount(); ++row) {
    // Rows with no cells are skipped so this matches the cursor walk, which the tests below expect
    // to give only rows that hold cells.
    if (workbook.rowCells(row).empty()) continue;
    std::string line = std::to_string(row) + ":";
    for (const Cell& cell : workbook.rowCells(row)) {
      line += " " + std::to_string(cell.col) + "=";
      try {
        line += workbook.cellText(cell);
      } catch (const SheetError&) {
        line += "#ERROR";
      }
    }
    out.push_back(line);
  }
  return out;
}

TEST(WorkbookFile, SheetsByNameVisibilityAndUsedRange) {
  struct Case {
    const char* file;
    // The hidden third sheet reads as Hidden from xls and as VeryHidden from xlsx.
    SheetVisibility third;
  };
  for (const Case& c : {Case{"three_sheets.xls", SheetVisibility::Hidden},
                        Case{"three_sheets.xlsx", SheetVisibility::VeryHidden}}) {
    const auto file = WorkbookFile::open(fixture(c.file));
    const std::vector<SheetInfo>& sheets = file->sheets();
    ASSERT_EQ(sheets.size(), 3u) << c.file;
    EXPECT_EQ(sheets[0].name, "说明");
    EXPECT_EQ(sheets[1].name, "会员资料");
    EXPECT_EQ(sheets[2].name, "隐藏");
    EXPECT_EQ(sheets[0].visibility, SheetVisibility::Visible);
    EXPECT_EQ(sheets[2].visibility, c.third) << c.file;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(sheets[static_cast<std::size_t>(i)].position, i + 1);
    // A used range is rows then columns; for example, the second sheet spans 4 rows and 5 columns.
    EXPECT_EQ(file->usedRange(sheets[0]), (SheetRange{3, 1})) << c.file;
    EXPECT_EQ(file->usedRange(sheets[1]), (SheetRange{4, 5})) << c.file;
    EXPECT_EQ(file->usedRange(sheets[2]), (SheetRange{2, 1})) << c.file;
  }
}

TEST(WorkbookFile, ChoosesASheetByNameOrPosition) {
  const auto file = WorkbookFile::open(fixture("three_sheets.xlsx"));
  // An empty choice gives the first sheet; digits pick by position when in range, and other text
  // picks by exact name.
  EXPECT_EQ(file->choose("").name, "说明");
  EXPECT_EQ(file->choose("会员资料").position, 2);
  EXPECT_EQ(file->choose("2").name, "会员资料");
  EXPECT_EQ(file->choose("3").name, "隐藏");
  // Each of these fails: a name prefix, 0 and 4 outside 1..3, a sign, a 20-digit number, and a
  // leading space.
  for (const char* missing : {"会员", "0", "4", "-1", "99999999999999999999", " 2"}) {
    try {
      file->choose(missing);
      ADD_FAILURE() << missing << " was chosen";
    } catch (const SheetError& error) {
      EXPECT_EQ(error.kind(), SheetError::Kind::NoSuchSheet);
      // The message starts with the path and lists every sheet with its position.
      EXPECT_EQ(std::string(error.what()), fixture("three_sheets.xlsx") +
                                               ": the workbook has no sheet '" + missing +
                                               "' (its sheets: 1 '说明', 2 '会员资料', 3 '隐藏')");
    }
  }
}

TEST(WorkbookFile, WorkbookOpensTheChosenSheet) {
  for (const char* name : {"three_sheets.xls", "three_sheets.xlsx"}) {
    const auto first = Workbook::open(fixture(name));
    EXPECT_EQ(first->sheet().name, "说明");
    EXPECT_EQ(first->cellText(1, 1), "会员资料导入说明");
    // The third argument chooses the sheet by name or, as in the next call, by position.
    const auto members = Workbook::open(fixture(name), defaultFormatSettings(), "会员资料");
    EXPECT_EQ(members->sheet().position, 2);
    EXPECT_EQ(members->rowCount(), 4);
    EXPECT_EQ(members->cellText(2, 2), "王小明");
    EXPECT_EQ(members->cellText(2, 5), "12.5");
    EXPECT_EQ(Workbook::open(fixture(name), defaultFormatSettings(), "3")->cellText(2, 1),
              "不导入");
  }
}

// A cursor gives exactly the rows and texts of the sheet read whole, and
// its used range once it is through.
TEST(WorkbookFile, CursorReadsWhatTheWholeSheetHolds) {
  // Every sheet of each file is read both ways, so hidden sheets and single-sheet CSVs are covered
  // too.
  const char* files[] = {"three_sheets.xls",
                         "three_sheets.xlsx",
                         "xlwt_values.xls",
                         "plain_values.xlsx",
                         "cell_types.xlsx",
                         "cells_without_ref.xlsx",
                         "crafted_cell_records.xls",
                         "plain_used_range_b3_d10.xlsx",
                         "stray_last_cell.xlsx",
                         "quoted_line_breaks.csv",
                         "gb18030.csv"};
  for (const char* name : files) {
    const auto file = WorkbookFile::open(fixture(name));
    for (const SheetInfo& sheet : file->sheets()) {
      const auto whole = Workbook::open(fixture(name), defaultFormatSettings(), sheet.name);
      const auto rows = file->rows(sheet);
      EXPECT_EQ(walk(*rows), walk(*whole)) << name << " " << sheet.name;
      // The cursor's used range is checked only after walk has run the cursor to its end.
      EXPECT_EQ(rows->usedRange(), (SheetRange{whole->rowCount(), whole->colCount()})) << name;
    }
  }
}

// A workbook read forward gives what the one read whole gives, the used
// range included, also when a row before those it holds is asked for again.
TEST(WorkbookFile, StreamedWorkbookReadsAsTheWholeOne) {
  const char* files[] = {"three_sheets.xlsx",      "plain_values.xlsx", "cell_types.xlsx",
                         "cells_without_ref.xlsx", "xlwt_values.xls",   "quoted_line_breaks.csv",
                         "plain_date1904.xlsx"};
  for (const char* name : files) {
    // Each workbook is streamed with the last argument set to 1 and then to 3, and each is
    // compared against a fresh whole read.
    for (const int keep : {1, 3}) {
      const auto whole = Workbook::open(fixture(name));
      const auto streamed = Workbook::stream(fixture(name), defaultFormatSettings(), "", keep);
      EXPECT_EQ(streamed->rowCount(), whole->rowCount()) << name;
      EXPECT_EQ(streamed->colCount(), whole->colCount()) << name;
      EXPECT_EQ(walk(*streamed), walk(*whole)) << name << " keeping " << keep;
      // Walking a second time asks for rows from 1 again after the stream has passed them.
      EXPECT_EQ(walk(*streamed), walk(*whole)) << name << " read again";
      // Row 1 is asked for once more after two full walks.
      EXPECT_EQ(streamed->cellText(1, 1), whole->cellText(1, 1)) << name;
    }
  }
}

// A worksheet whose <dimension> leaves out a cell it holds: the cell is not
// left out without a word, the sheet is refused where it comes.
TEST(WorkbookFile, StreamedCellOutsideTheDimensionIsRefused) {
  const auto streamed =
      Workbook::stream(fixture("dimension_too_small.xlsx"), defaultFormatSettings(), "", 1);
  // The row count comes from the dimension, 2, while the sheet read whole finds 3.
  EXPECT_EQ(streamed->rowCount(), 2);
  EXPECT_EQ(streamed->cellText(2, 1), "two");
  try {
    // Row 3 lies past the dimension, so asking for it throws Malformed instead of returning no
    // cells.
    streamed->rowCells(3);
    ADD_FAILURE() << "the cell past the dimension was read";
  } catch (const SheetError& error) {
    EXPECT_EQ(error.kind(), SheetError::Kind::Malformed);
    EXPECT_NE(std::string(error.what()).find("its cells lie in A1:A2, but it holds one at A3"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(Workbook::open(fixture("dimension_too_small.xlsx"))->rowCount(), 3);
}

TEST(WorkbookFile, ExpectedRangeComesFromTheDimensionOrACount) {
  const auto withDimension = WorkbookFile::open(fixture("three_sheets.xlsx"));
  // With a dimension, the range is known before any row is read.
  EXPECT_EQ(withDimension->rows(withDimension->sheets()[1])->expectedRange(), (SheetRange{4, 5}));
  // cells_without_ref.xlsx has no <dimension>: the range is counted first,
  // unless only the first rows are wanted.
  const auto without = WorkbookFile::open(fixture("cells_without_ref.xlsx"));
  // firstRows gives a range of 1 by 1 here instead of counting the sheet.
  EXPECT_EQ(without->firstRows(without->sheets()[0])->expectedRange(), (SheetRange{1, 1}));
  const auto rows = without->rows(without->sheets()[0]);
  const SheetRange expected = rows->expectedRange();
  // Draining the cursor fills its used range, which must equal the count made up front.
  while (rows->next()) {
  }
  EXPECT_EQ(expected, rows->usedRange());
}

// Rows that come out of order cannot be streamed: the cursor says so and
// where (here at once: without a <dimension> the rows are counted before the
// first is given), and the sheet read whole still takes them.
TEST(WorkbookFile, RowsOutOfOrderAreNamed) {
  const std::string name = "rows_out_of_order.xlsx";
  const auto file = WorkbookFile::open(fixture(name));
  try {
    // The try also wraps rows(), since the error can come as the cursor is made.
    const auto rows = file->rows(file->sheets()[0]);
    while (rows->next()) {
    }
    ADD_FAILURE() << "row 2 came after row 3";
  } catch (const SheetError& error) {
    EXPECT_EQ(error.kind(), SheetError::Kind::Malformed);
    EXPECT_NE(std::string(error.what()).find("out of order (row 2 after row 3)"), std::string::npos)
        << error.what();
  }
  // Row 2 still reads as two when the sheet is read whole.
  EXPECT_EQ(Workbook::open(fixture(name))->cellText(2, 1), "two");
}

}  // namespace
}  // namespace vip::sheet
