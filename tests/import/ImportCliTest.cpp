/*
 * Tests the import command from end to end against SQLite and PostgreSQL stores. Each test builds
 * a store through TestStore, often with a schema shaped by SchemaOptions, and runs the built
 * program on fixture workbooks through runCli. It then checks the exit status, the stdout log line
 * by line through expectLog, and the rows left in the store. expectLog lets engine-worded errors
 * match by a prefix plus a contained fragment, and uniqueRefusal and notNullRefusal supply each
 * engine's wording. The suite is instantiated once per engine, and the PostgreSQL instance first
 * passes VIP_REQUIRE_POSTGRES in SetUp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/Messages.h"
#include "import/CliRun.h"
#include "import/TestStore.h"
#include "store/PgServer.h"

namespace vip::test {
namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// VIP_FIXTURES is a path fixed at build time, and the import fixtures sit in its import folder.
const std::string kFixtures = std::string(VIP_FIXTURES) + "/import/";

std::string fixture(const std::string& name) {
  return kFixtures + name;
}

CliResult runImport(const TestStore& store, const std::string& categories,
                    const std::string& members) {
  // Only the connection and the two workbook paths are passed, so every other option keeps its
  // default.
  return runCli({"import", "--connect", store.connectionString(), "--categories", categories,
                 "--members", members});
}

// What the store says when it refuses a row, as each engine words it.
std::string uniqueRefusal(StoreEngine engine) {
  // Any engine other than SQLite gets the PostgreSQL wording; the fragment only has to appear
  // somewhere after the line's prefix.
  return engine == StoreEngine::Sqlite ? "UNIQUE constraint failed" : "duplicate key";
}
std::string notNullRefusal(StoreEngine engine) {
  return engine == StoreEngine::Sqlite ? "NOT NULL constraint failed" : "null value";
}

// Checks the log line by line; an expected line ending in "*" only has to
// begin with the text before the "*", and then must contain `contains`.
struct Expected {
  std::string text;
  // Empty by default, and an empty fragment is found in any line at least as long as the prefix,
  // so such a starred line checks its prefix alone.
  std::string contains = {};
};

void expectLog(const Lines& actual, const std::vector<Expected>& expected) {
  // ASSERT ends the check on a count mismatch, so the loop below never indexes past actual, and
  // the whole log is printed to show what came back.
  ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& want = expected[i].text;
    // For example, text "X:*" with contains "duplicate key" requires the line to start with "X:"
    // and to hold "duplicate key" after that prefix.
    if (!want.empty() && want.back() == '*') {
      const std::string prefix = want.substr(0, want.size() - 1);
      // A line shorter than the prefix yields its whole self from substr, so the comparison fails
      // instead of throwing.
      EXPECT_EQ(actual[i].substr(0, prefix.size()), prefix) << "line " << i + 1;
      EXPECT_NE(actual[i].find(expected[i].contains, prefix.size()), std::string::npos)
          << "line " << i + 1 << ": " << actual[i];
    } else {
      EXPECT_EQ(actual[i], want) << "line " << i + 1;
    }
  }
}

class ImportCli : public ::testing::TestWithParam<StoreEngine> {
 protected:
  void SetUp() override {
    // SQLite needs nothing outside the test, so only the PostgreSQL instance goes through
    // VIP_REQUIRE_POSTGRES.
    if (GetParam() == StoreEngine::Postgres) VIP_REQUIRE_POSTGRES();
  }
  std::unique_ptr<TestStore> makeStore(const std::string& name) {
    return TestStore::create(GetParam(), name);
  }
};

// The category fixture: rows 2, 3, 5 and 7 import; row 4 repeats row 2's
// number, row 6 is empty and the store needs a number. Row 5's name is cut
// by an 8-character VCT_Name. The member fixture: row 5 has an unreadable
// balance, rows 2, 3, 6 and 8 have opening balances, row 7 is empty.
TEST_P(ImportCli, CompletedRunLogsFailuresWarningsSummariesAndClosingBlock) {
  // Each workbook format runs on a fresh store with the same expectations, so the xls and xlsx
  // readers must agree row for row.
  for (const std::string kind : {"xls", "xlsx"}) {
    SCOPED_TRACE(kind);
    auto store = makeStore("complete_" + kind);
    SchemaOptions options;
    // The narrow VCT_Name forces row 5's cut, and the expected rows show that the two engines keep
    // different amounts of that name.
    options.categoryNameLength = 8;
    store->createSchema(options);
    // With this business date present, the entries' VCD_SysDate and gift begin dates carry it
    // instead of today.
    store->exec("INSERT INTO Qx_SysPara(SP_Name, SP_Value) VALUES ('系统日期', '2030-02-03')");

    const CliResult result =
        runImport(*store, fixture("categories." + kind), fixture("members." + kind));
    EXPECT_EQ(result.status, 0) << result.err;
    // stderr holds only the closing notice, while the log itself goes to stdout.
    EXPECT_EQ(result.err, "导入完毕\n");
    // The log runs as the category phase, the member phase, a blank line, and then a closing block
    // between "<<<" and ">>>" that repeats both summaries.
    expectLog(result.outLines(),
              {{"正在导入会员类别，请耐心等待......"},
               {"插入第4行会员类别失败:*", uniqueRefusal(GetParam())},
               // The column as the store names it (PostgreSQL folds names to lower case).
               {GetParam() == StoreEngine::Sqlite ? "警告:第5行字段VCT_Name超长,已截断"
                                                  : "警告:第5行字段vct_name超长,已截断"},
               {"插入第6行会员类别失败:*", notNullRefusal(GetParam())},
               {">>>会员类别数量:6 成功导入数量:4"},
               {"正在导入会员资料，请耐心等待......"},
               {"插入第5行会员资料失败:'1,234.50' is not a valid floating point value"},
               {">>>会员资料数量:7 成功导入数量:6"},
               {""},
               {"<<<"},
               {"导入完毕"},
               {"会员类别数量:6 成功导入数量:4"},
               {"会员资料数量:7 成功导入数量:6"},
               {">>>"}});

    // The refused rows left nothing behind; the price IDs are 1.
    EXPECT_EQ(store->rows("SELECT VCT_No, VCT_Name, VCT_BaoFangPriceID, VCT_JiuBaPriceID, "
                          "VCT_ChaoShiPriceID FROM VipCardType ORDER BY VCT_No"),
              (Rows{{"01", "金卡", "1", "1", "1"},
                    {"02", "银卡", "1", "1", "1"},
                    {"03", GetParam() == StoreEngine::Sqlite ? "钻石至尊" : "钻石至尊无限尊享", "1",
                     "1", "1"},
                    {"4", "普通卡", "1", "1", "1"}}));

    // Member numbers come from the counter; the failed row 5 leaves a gap at 4.
    const std::string today = todayText();
    // The imported members take IDs 1 to 7 except 4. Rows without a create date get today's date,
    // and the empty fixture row 7 still becomes member 6 with empty texts.
    EXPECT_EQ(
        store->rows("SELECT VCM_ID, VCT_No, VCM_CardID, VCM_CardNo, VCM_GuestName, VCM_Sex, "
                    "VCM_MobileNo, VCM_CreateDate, VCM_EndDate, VCM_Balance, VCM_BalancePayed, "
                    "VCM_BalanceFree, VCM_BalanceE FROM VipCardMaster ORDER BY VCM_ID"),
        (Rows{{"1", "01", "A001", "8001", "张三", "0", "13800000001", "2024-01-05", "2025-01-05",
               "150.5", "100.1", "50.4", "MTUwLjUw"},
              {"2", "02", "A002", "8002", "李四", "1", "", today, "", "12.345", "100", "0",
               "MTIuMzU="},
              {"3", "01", "A003", "8003", "王五", "0", "", today, "", "0", "0", "0", "MC4wMA=="},
              {"5", "02", "A005", "8005", "钱七", "0", "", today, "", "0", "0", "50", "MC4wMA=="},
              {"6", "", "", "", "", "0", "", today, "", "0", "0", "0", "MC4wMA=="},
              {"7", "03", "A006", "8006", "孙八", "0", "13800000008", "2023-06-30", "", "2.675",
               "12345.67", "-3", "Mi42OA=="}}));
    // The counter holds 7, the last ID drawn, with the unused 4 included in the count.
    EXPECT_EQ(
        store->scalar("SELECT ASN_NO FROM AutoSerialNo WHERE ASN_TYPE='VCM_ID_VIPCardMaster'"),
        "7");

    // Entries: principal before gift, each its own number, the amounts as
    // typed (not squeezed through single precision), the business date.
    EXPECT_EQ(
        store->rows("SELECT VCD_ID, VCM_ID, VCD_Flag, VCD_SysDate, VCD_Descript, "
                    "VCD_ClerkName, VCD_KaZengBeginDate, VCD_KaZengEndDate "
                    "FROM VIPCardDetail ORDER BY VCD_ID"),
        (Rows{{"1", "1", "C", "2030-02-03", "初始化本金余额", "系统", "<null>", "<null>"},
              {"2", "1", "F", "2030-02-03", "初始化赠送余额", "系统", "2030-02-03", "9999-12-31"},
              {"3", "2", "C", "2030-02-03", "初始化本金余额", "系统", "<null>", "<null>"},
              {"4", "5", "F", "2030-02-03", "初始化赠送余额", "系统", "2030-02-03", "9999-12-31"},
              {"5", "7", "C", "2030-02-03", "初始化本金余额", "系统", "<null>", "<null>"}}));
    // Amounts are compared inside SQL rather than as text, so the engines' number formatting does
    // not matter. An ID missing from the result marks an entry whose amounts differ.
    EXPECT_EQ(store->rows("SELECT VCD_ID FROM VIPCardDetail WHERE "
                          "(VCD_ID = 1 AND VCD_CRMoney = 100.1 AND VCD_Balance = 100.1 AND "
                          " VCD_KaZengBalance IS NULL) OR "
                          "(VCD_ID = 2 AND VCD_CRMoney = 50.4 AND VCD_Balance = 50.4 AND "
                          " VCD_KaZengBalance = 50.4) OR "
                          "(VCD_ID = 3 AND VCD_CRMoney = 100 AND VCD_Balance = 100) OR "
                          "(VCD_ID = 4 AND VCD_CRMoney = 50 AND VCD_KaZengBalance = 50) OR "
                          "(VCD_ID = 5 AND VCD_CRMoney = 12345.67 AND VCD_Balance = 12345.67) "
                          "ORDER BY VCD_ID"),
              (Rows{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}));
    // Every entry must carry a timestamp.
    EXPECT_EQ(store->scalar("SELECT count(*) FROM VIPCardDetail WHERE VCD_DateTime IS NULL"), "0");
  }
}

TEST_P(ImportCli, StoreNumberedMembersHandTheirNumbersToTheEntries) {
  auto store = makeStore("identity");
  SchemaOptions options;
  // With identityMemberId the store numbers members itself. The member inserted beforehand means
  // the store's numbers cannot line up with the import's row order, so the join below only matches
  // if each entry took the number the store gave.
  options.identityMemberId = true;
  store->createSchema(options);
  store->exec("INSERT INTO VipCardMaster(VCM_GuestName) VALUES ('老会员')");

  const CliResult result = runImport(*store, fixture("categories.xlsx"), fixture("members.xlsx"));
  EXPECT_EQ(result.status, 0) << result.err;

  // Every entry names the member it belongs to by the store's own number; no
  // counter was drawn for the members.
  EXPECT_EQ(store->rows("SELECT m.VCM_GuestName, d.VCD_Flag FROM VIPCardDetail d "
                        "JOIN VipCardMaster m ON CAST(m.VCM_ID AS varchar(20)) = d.VCM_ID "
                        "ORDER BY d.VCD_ID"),
            (Rows{{"张三", "C"}, {"张三", "F"}, {"李四", "C"}, {"钱七", "F"}, {"孙八", "C"}}));
  // VIPCardDetail.VCM_ID holds the member number as text, hence the CAST in the join above and the
  // check here for empty text as well as null.
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VIPCardDetail WHERE VCM_ID = '' OR VCM_ID IS NULL"),
            "0");
  // No member counter row exists at all, since the store numbered the members.
  EXPECT_EQ(
      store->scalar("SELECT count(*) FROM AutoSerialNo WHERE ASN_TYPE='VCM_ID_VIPCardMaster'"),
      "0");
  // Without a business date in Qx_SysPara the entries carry today's date.
  EXPECT_EQ(store->rows("SELECT DISTINCT VCD_SysDate FROM VIPCardDetail"), (Rows{{todayText()}}));
}

TEST_P(ImportCli, MissingColumnsFailTheRowsThatNameThem) {
  auto store = makeStore("missing");
  SchemaOptions options;
  // Each omitted column fails every statement that names it: every category insert, and the gift
  // entry of each member that has an opening gift balance.
  options.omit = {"VipCardType.VCT_BaoFangPriceID", "VIPCardDetail.VCD_KaZengBalance"};
  store->createSchema(options);

  const CliResult result = runImport(*store, fixture("categories.xls"), fixture("members.xls"));
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<Expected> log{{"正在导入会员类别，请耐心等待......"}};
  // Every category row from 2 to 7 fails on the missing column, rows 4 and 6 included, whose log
  // shows this message instead of the unique or not-null refusal.
  for (int row = 2; row <= 7; ++row) {
    log.push_back({"插入第" + std::to_string(row) +
                   "行会员类别失败:qryInsert: Field 'VCT_BaoFangPriceID' not found"});
  }
  // Rows 2 and 6 lose their gift entry and row 5 cannot be read, so 4 of the 7 member rows
  // succeed.
  log.insert(log.end(), {{">>>会员类别数量:6 成功导入数量:0"},
                         {"正在导入会员资料，请耐心等待......"},
                         {"插入第2行会员资料失败:qryDetail: Field 'VCD_KaZengBalance' not found"},
                         {"插入第5行会员资料失败:'1,234.50' is not a valid floating point value"},
                         {"插入第6行会员资料失败:qryDetail: Field 'VCD_KaZengBalance' not found"},
                         {">>>会员资料数量:7 成功导入数量:4"},
                         {""},
                         {"<<<"},
                         {"导入完毕"},
                         {"会员类别数量:6 成功导入数量:0"},
                         {"会员资料数量:7 成功导入数量:4"},
                         {">>>"}});
  expectLog(result.outLines(), log);

  // Without VCT_BaoFangPriceID no category row was saved.
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardType"), "0");
  // A member whose gift entry failed stays, with its principal entry; the
  // failed entry's number stays drawn.
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "6");
  // The saved entries are 1, 3 and 5, each a principal entry of members 1, 2 and 7; 2 and 4 are
  // the failed gift entries' numbers.
  EXPECT_EQ(store->rows("SELECT VCD_ID, VCM_ID, VCD_Flag FROM VIPCardDetail ORDER BY VCD_ID"),
            (Rows{{"1", "1", "C"}, {"3", "2", "C"}, {"5", "7", "C"}}));
}

// A cut text is saved, but each cut column of each save is logged: a
// member's warnings right after its save, before those of its entries.
TEST_P(ImportCli, CutTextsAreLoggedAfterEachSave) {
  auto store = makeStore("truncation");
  SchemaOptions options;
  // The narrow columns force cuts: one character for the guest name, two for the card ID, and four
  // for the entry text.
  options.retype = {{"VipCardMaster.VCM_GuestName", "varchar(1)"},
                    {"VipCardMaster.VCM_CardID", "varchar(2)"},
                    {"VIPCardDetail.VCD_Descript", "varchar(4)"}};
  store->createSchema(options);

  const CliResult result = runImport(*store, fixture("categories.xls"), fixture("members.xls"));
  EXPECT_EQ(result.status, 0) << result.err;
  const bool pg = GetParam() == StoreEngine::Postgres;
  // PostgreSQL reports column names in lower case, so the expected name is folded to match.
  auto warning = [&](int row, std::string column) {
    if (pg) {
      std::transform(column.begin(), column.end(), column.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return "警告:第" + std::to_string(row) + "行字段" + column + "超长,已截断";
  };
  const Lines log = result.outLines();
  // Only the member phase is checked, starting after its opening line.
  const auto memberStart = std::find(log.begin(), log.end(), "正在导入会员资料，请耐心等待......");
  ASSERT_NE(memberStart, log.end());
  // For each saved member the CardID warning comes first, then GuestName, then one VCD_Descript
  // warning per entry. Row 2, with two entries, has two; row 4 has no entry; the empty row 7 has
  // nothing to cut.
  EXPECT_EQ(
      Lines(memberStart + 1, memberStart + 16),
      (Lines{warning(2, "VCM_CardID"), warning(2, "VCM_GuestName"), warning(2, "VCD_Descript"),
             warning(2, "VCD_Descript"), warning(3, "VCM_CardID"), warning(3, "VCM_GuestName"),
             warning(3, "VCD_Descript"), warning(4, "VCM_CardID"), warning(4, "VCM_GuestName"),
             "插入第5行会员资料失败:'1,234.50' is not a valid floating point value",
             warning(6, "VCM_CardID"), warning(6, "VCM_GuestName"), warning(6, "VCD_Descript"),
             warning(8, "VCM_CardID"), warning(8, "VCM_GuestName")}));
  // Row 8's entry warning and the phase summary are checked by index, 16 and 17 lines after the
  // start.
  EXPECT_EQ(log[static_cast<std::size_t>(memberStart - log.begin()) + 16],
            warning(8, "VCD_Descript"));
  EXPECT_EQ(log[static_cast<std::size_t>(memberStart - log.begin()) + 17],
            ">>>会员资料数量:7 成功导入数量:6");
  // The cut texts themselves are saved, cut to the declared length.
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "6");
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VIPCardDetail"), "5");
  // Card ID A001 cut to two characters is stored as A0.
  EXPECT_EQ(store->scalar("SELECT VCM_CardID FROM VipCardMaster WHERE VCM_ID = 1"), "A0");
}

TEST_P(ImportCli, MemberWorkbookThatCannotBeOpenedEndsTheRunAfterTheCategories) {
  auto store = makeStore("unopenable");
  store->createSchema();
  const std::string members = fixture("not_a_workbook.xls");

  const CliResult result = runImport(*store, fixture("categories.xlsx"), members);
  // Exit status 1 comes after the categories were already saved, as the count of 4 below shows.
  EXPECT_EQ(result.status, 1);
  expectLog(result.outLines(), {{"正在导入会员类别，请耐心等待......"},
                                {"插入第4行会员类别失败:*", uniqueRefusal(GetParam())},
                                {"插入第6行会员类别失败:*", notNullRefusal(GetParam())},
                                {">>>会员类别数量:6 成功导入数量:4"},
                                {"正在导入会员资料，请耐心等待......"}});
  // The reader's message, shown as the error display shows it.
  const Lines err = result.errLines();
  ASSERT_EQ(err.size(), 1u) << result.err;
  // The message starts with the member workbook's path.
  EXPECT_EQ(err[0].substr(0, members.size()), members);
  // Passing the line through errorDisplayText changes nothing, so it is already in the display's
  // form.
  EXPECT_EQ(err[0], errorDisplayText(err[0]));
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardType"), "4");
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "0");
}

TEST_P(ImportCli, CellThatCannotBeReadFailsOnlyItsRow) {
  auto store = makeStore("errorcell");
  store->createSchema();
  const CliResult result =
      runImport(*store, fixture("categories.xls"), fixture("members_error_cell.xlsx"));
  EXPECT_EQ(result.status, 0) << result.err;
  const Lines log = result.outLines();
  // The last eight lines are the failure, the member summary, the blank line and the five-line
  // closing block, and the first three of them are checked here.
  ASSERT_GE(log.size(), 9u);
  expectLog(Lines(log.end() - 8, log.end() - 5),
            {{"插入第3行会员资料失败:*", "Error"}, {">>>会员资料数量:3 成功导入数量:2"}, {""}});
  // Only row 3 failed, so its neighbours are saved in order.
  EXPECT_EQ(store->rows("SELECT VCM_GuestName FROM VipCardMaster ORDER BY VCM_ID"),
            (Rows{{"甲"}, {"丙"}}));
}

// The members on a sheet after a cover sheet, read by name or position; a
// sheet that is not there is a usage error before anything connects; a CSV
// export reads like a workbook of text cells.
TEST_P(ImportCli, SheetOptionsAndCsvExports) {
  const std::string sheets = std::string(VIP_FIXTURES) + "/sheet/xlsx/three_sheets.xlsx";
  // The same sheet is picked by its name and by its position; the stores are named after the
  // choice's length in bytes, which differs between the two.
  for (const std::string choice : {"会员资料", "2"}) {
    auto store = makeStore("sheet_" + std::to_string(choice.size()));
    store->createSchema();
    const CliResult result =
        runCli({"import", "--connect", store->connectionString(), "--categories",
                fixture("categories.xls"), "--members", sheets, "--members-sheet", choice});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::find(result.outLines().begin(), result.outLines().end(),
                          ">>>会员资料数量:3 成功导入数量:3") != result.outLines().end())
        << result.out;
    EXPECT_EQ(store->rows("SELECT VCM_CardNo, VCM_GuestName FROM VipCardMaster ORDER BY VCM_ID"),
              (Rows{{"VIP0001", "王小明"}, {"VIP0002", "李红"}, {"VIP0003", "张伟"}}));
  }

  // The store path cannot exist, so exit 2 with nothing on stdout shows that the sheet check comes
  // before any connection.
  const CliResult missing = runCli(
      {"import", "--connect", "Provider=SQLite;Data Source=/nonexistent/store.db", "--categories",
       fixture("categories.xls"), "--members", sheets, "--members-sheet", "会员"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  // The message lists every sheet of the workbook with its position and name.
  EXPECT_NE(missing.err.find("--members-sheet: " + sheets +
                             ": the workbook has no sheet '会员' (its sheets: 1 '说明', 2 "
                             "'会员资料', 3 '隐藏')"),
            std::string::npos)
      << missing.err;

  auto store = makeStore("csv");
  store->createSchema();
  // A CSV file given in place of the member workbook.
  const CliResult csv = runImport(*store, fixture("categories.xls"),
                                  std::string(VIP_FIXTURES) + "/sheet/csv/gb18030.csv");
  EXPECT_EQ(csv.status, 0) << csv.err;
  // A text cell: the balance is stored as the text says it, as from a workbook.
  EXPECT_EQ(store->rows("SELECT VCM_CardNo, VCM_GuestName, VCM_Balance FROM VipCardMaster "
                        "ORDER BY VCM_ID"),
            (Rows{{"VIP0001", "王小明", "12.50"}, {"VIP0002", "李红", "0"}}));
}

std::string engineName(const ::testing::TestParamInfo<StoreEngine>& param) {
  // Names the two instances in test output.
  return param.param == StoreEngine::Sqlite ? "Sqlite" : "Postgres";
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportCli,
                         ::testing::Values(StoreEngine::Sqlite, StoreEngine::Postgres), engineName);

}  // namespace
}  // namespace vip::test
