#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import/GeneratedWorkbooks.h"
#include "import/ImportRun.h"
#include "import/Operator.h"
#include "import/TestStore.h"
#include "store/Connection.h"
#include "store/Query.h"

namespace vip::test {
namespace {

const std::string kFixtures = std::string(VIP_FIXTURES) + "/import/";

// Records every call of the engine, in order, as one text per call.
class RecordingOperator : public import::Operator {
 public:
  std::vector<std::string> calls;

  void writeLog(const std::string& line) override { calls.push_back("log " + line); }
  void msgBox(const std::string& text) override { calls.push_back("notice " + text); }
  void processEvents() override { calls.push_back("pump"); }
  void importStarted() override { calls.push_back("started"); }
  void progress(import::Phase phase, int row, int rows) override {
    calls.push_back("progress " + std::to_string(static_cast<int>(phase)) + " " +
                    std::to_string(row) + "/" + std::to_string(rows));
  }
};

class ImportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_store = TestStore::create(StoreEngine::Sqlite, "run");
    m_store->createSchema();
    m_connection.setConnectionString(m_store->connectionString());
  }

  import::ImportRun::Outcome run(const std::string& categories, const std::string& members,
                                 const import::ImportOptions& options = {}) {
    import::ImportRun importRun(m_operator, m_connection, "2030-02-03", defaultFormatSettings(),
                                options);
  const auto outcome = importRun.run(categories, members);
  m_tally = importRun.tally();
  return outcome;
}

// The log lines the run wrote, without the other calls.
std::vector<std::string>
logLines() const {
  std::vector<std::string> lines;
  for (const std::string& call : m_operator.calls) {
    if (call.rfind("log ", 0) == 0) lines.push_back(call.substr(4));
  }
  return lines;
}

std::unique_ptr<TestStore> m_store;
store::Connection m_connection;
RecordingOperator m_operator;
import::RunTally m_tally;
};  // namespace

TEST_F(ImportRunTest, RefusedRunShowsOnlyItsNotice) {
  struct Case {
    std::string categories, members, notice;
  };
  const std::string path = kFixtures + "categories.xls";
  for (const Case& c : std::vector<Case>{{"", "", "请选择会员类别excel文件!"},
                                         {path, "", "请选择会员资料excel文件!"},
                                         {path, path, "请选择不同的两个文件!"}}) {
    m_operator.calls.clear();
    EXPECT_EQ(run(c.categories, c.members), import::ImportRun::Outcome::Refused);
    EXPECT_EQ(m_operator.calls, std::vector<std::string>{"notice " + c.notice});
  }
}

// The pump and the progress run once per row; the notice comes after the
// closing block.
TEST_F(ImportRunTest, CompletedRunPumpsOncePerRowAndEndsWithTheNotice) {
  EXPECT_EQ(run(kFixtures + "categories.xls", kFixtures + "members_error_cell.xlsx"),
            import::ImportRun::Outcome::Completed);
  const std::vector<std::string>& calls = m_operator.calls;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), "started");
  EXPECT_EQ(calls[1], "log 正在导入会员类别，请耐心等待......");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "pump"), 6 + 3);
  const std::vector<std::string> memberPhase(
      std::find(calls.begin(), calls.end(), "log 正在导入会员资料，请耐心等待......"), calls.end());
  ASSERT_FALSE(memberPhase.empty());
  EXPECT_EQ(memberPhase,
            (std::vector<std::string>{
                "log 正在导入会员资料，请耐心等待......", "progress 2 0/3", "pump",
                "progress 2 1/3", "pump", "progress 2 2/3",
                "log 插入第3行会员资料失败:Could not convert variant of type (Error) into type "
                "(String)",
                "pump", "progress 2 3/3", "log >>>会员资料数量:3 成功导入数量:2", "log ", "log <<<",
                "log 导入完毕", "log 会员类别数量:6 成功导入数量:4",
                "log 会员资料数量:3 成功导入数量:2", "log >>>", "notice 导入完毕"}));
}

// A sheet with only its title row, or with no cell at all, has no data
// rows: nothing is pumped and both numbers of the summary are 0.
TEST_F(ImportRunTest, SheetWithoutDataRowsGivesZeroSummary) {
  EXPECT_EQ(run(kFixtures + "empty_sheet.xlsx", kFixtures + "members_titles_only.xls"),
            import::ImportRun::Outcome::Completed);
  const std::vector<std::string> expected{"started",
                                          "log 正在导入会员类别，请耐心等待......",
                                          "progress 1 0/0",
                                          "log >>>会员类别数量:0 成功导入数量:0",
                                          "log 正在导入会员资料，请耐心等待......",
                                          "progress 2 0/0",
                                          "log >>>会员资料数量:0 成功导入数量:0",
                                          "log ",
                                          "log <<<",
                                          "log 导入完毕",
                                          "log 会员类别数量:0 成功导入数量:0",
                                          "log 会员资料数量:0 成功导入数量:0",
                                          "log >>>",
                                          "notice 导入完毕"};
  EXPECT_EQ(m_operator.calls, expected);
}

// A failure outside the row guards escapes with its message; the categories
// saved before it stay.
TEST_F(ImportRunTest, UnopenableWorkbookEscapesWithTheReadersMessage) {
  const std::string members = kFixtures + "does-not-exist.xlsx";
  try {
    run(kFixtures + "categories.xls", members);
    ADD_FAILURE() << "the run completed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, members.size()), members);
  }
  EXPECT_EQ(m_operator.calls.back(), "log 正在导入会员资料，请耐心等待......");
  EXPECT_EQ(m_store->scalar("SELECT count(*) FROM VipCardType"), "4");
}

// The run counts what became of its rows where it happened: the rows that
// failed, the texts cut, per phase.
TEST_F(ImportRunTest, RunCountsWhatBecameOfEachRow) {
  EXPECT_EQ(run(kFixtures + "categories.xls", kFixtures + "members_error_cell.xlsx"),
            import::ImportRun::Outcome::Completed);
  const import::PhaseTally& categories = m_tally.categories;
  const import::PhaseTally& members = m_tally.members;
  EXPECT_TRUE(categories.started && members.started);
  EXPECT_EQ(categories.dataRows, 6);
  EXPECT_EQ(categories.imported, 4);
  EXPECT_EQ(categories.failedRows.size(), 2u);
  EXPECT_EQ(members.dataRows, 3);
  EXPECT_EQ(members.imported, 2);
  EXPECT_EQ(members.failedRows, std::vector<int>{3});
  EXPECT_EQ(members.skipped, 0);
  // Each failed row has its line in the log.
  for (const int row : categories.failedRows) {
    const std::string prefix = "插入第" + std::to_string(row) + "行会员类别失败:";
    const auto lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(prefix, 0) == 0;
    })) << prefix;
  }
}

// With skipExisting a member row whose card number the store already holds
// is left out with a line of its own, and the summary counts it apart.
TEST_F(ImportRunTest, SkipExistingLeavesStoredCardsOut) {
  GeneratedWorkbooks books;
  ASSERT_EQ(run(books.categories(), books.members(3)), import::ImportRun::Outcome::Completed);
  const std::string second = books.write(
      "second.xlsx",
      {GeneratedWorkbooks::memberTitles(), GeneratedWorkbooks::member("C2", "100"),
       GeneratedWorkbooks::member("N1", "100"), GeneratedWorkbooks::member("C3", "100")});
  m_operator.calls.clear();
  import::ImportOptions options;
  options.skipExisting = true;
  ASSERT_EQ(run(books.categories(), second, options), import::ImportRun::Outcome::Completed);
  const auto lines = logLines();
  const std::vector<std::string> members(
      std::find(lines.begin(), lines.end(), "正在导入会员资料，请耐心等待......"), lines.end());
  ASSERT_GE(members.size(), 4u);
  EXPECT_EQ(members[1], "跳过第2行会员资料:会员卡号'C2'已存在");
  EXPECT_EQ(members[2], "跳过第4行会员资料:会员卡号'C3'已存在");
  EXPECT_EQ(members[3], ">>>会员资料数量:3 成功导入数量:1 跳过数量:2");
  EXPECT_EQ(m_tally.members.skipped, 2);
  EXPECT_EQ(m_tally.members.imported, 1);
  EXPECT_TRUE(m_tally.members.failedRows.empty());
  EXPECT_EQ(m_store->scalar("SELECT count(*) FROM VipCardMaster"), "4");
  // No number was drawn for a row left out.
  EXPECT_EQ(m_store->scalar("SELECT max(VCM_ID) FROM VipCardMaster"), "4");
  // Without the option the same rows are imported again, as always.
  m_operator.calls.clear();
  ASSERT_EQ(run(books.categories(), second), import::ImportRun::Outcome::Completed);
  EXPECT_EQ(m_store->scalar("SELECT count(*) FROM VipCardMaster"), "7");
}

}  // namespace vip::test
}  // namespace vip::test
