// Batched commits, the rehearsal and the workbook of the rows to fix, against
// real stores: a batched import logs and numbers exactly as one that commits
// per record, a rehearsal changes nothing, and the rows to fix import again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "import/CliRun.h"
#include "import/GeneratedWorkbooks.h"
#include "import/ImportRun.h"
#include "import/TestStore.h"
#include "sheet/Workbook.h"
#include "sheet/XlsxWriter.h"
#include "store/PgServer.h"

namespace vip::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kFixtures = std::string(VIP_FIXTURES) + "/import/";

// Card numbers are unique and an entry above 5,000 is refused: the member
// of that row is kept without it.
SchemaOptions strictSchema() {
  SchemaOptions options;
  options.retype = {{"VipCardMaster.VCM_CardNo", "varchar(50) UNIQUE"},
                    {"VIPCardDetail.VCD_CRMoney", "float CHECK (VCD_CRMoney < 5000)"}};
  return options;
}

// Members whose rows fail in each way a row can: a number the reader
// refuses, a card number the store refuses, an entry the store refuses
// after its member was saved, a name cut to its column.
std::string troubledMembers(GeneratedWorkbooks& books, int count) {
  Rows rows{GeneratedWorkbooks::memberTitles()};
  for (int n = 1; n <= count; ++n) {
    std::vector<std::string> row = GeneratedWorkbooks::member("M" + std::to_string(n), "100", "50");
    if (n % 7 == 3) row[9] = "abc";
    if (n % 11 == 5) row[2] = "M1";
    if (n % 13 == 6) row[9] = "6000";
    if (n % 17 == 8) row[3] = std::string(60, 'x');
    rows.push_back(std::move(row));
  }
  return books.write("troubled" + std::to_string(count) + ".xlsx", rows);
}

CliResult import(const TestStore& store, const std::string& categories, const std::string& members,
                 std::vector<std::string> more = {}) {
  std::vector<std::string> args{"import",       "--connect", store.connectionString(),
                                "--categories", categories,  "--members",
                                members};
  args.insert(args.end(), more.begin(), more.end());
  return runCli(args);
}

// What the store holds, the moments of writing left out.
Rows contents(TestStore& store) {
  Rows all;
  for (const char* select :
       {"SELECT VCT_No, VCT_Name FROM VipCardType ORDER BY VCT_No",
        "SELECT VCM_ID, VCM_CardNo, VCM_GuestName, VCM_BalanceE FROM VipCardMaster ORDER BY VCM_ID",
        "SELECT VCD_ID, VCM_ID, VCD_Flag, VCD_CRMoney FROM VIPCardDetail ORDER BY VCD_ID",
        "SELECT ASN_TYPE, ASN_NO FROM AutoSerialNo ORDER BY ASN_TYPE"}) {
    const Rows rows = store.rows(select);
    all.insert(all.end(), rows.begin(), rows.end());
    all.push_back({"--"});
  }
  return all;
}

// Line by line, so that a difference shows where it is. The moment of
// writing that PostgreSQL quotes in a refused entry differs from run to run.
void expectSameLines(const std::vector<std::string>& actual,
                     const std::vector<std::string>& expected) {
  static const std::regex moment(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?)");
  const auto line = [](const std::vector<std::string>& lines, std::size_t i) {
    return i < lines.size() ? std::regex_replace(lines[i], moment, "<moment>") : "<none>";
  };
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const std::string got = line(actual, i);
    const std::string want = line(expected, i);
    if (got != want) {
      ADD_FAILURE() << "line " << i + 1 << ":\n  got:  " << got << "\n  want: " << want;
      return;
    }
  }
}

class BatchImport : public ::testing::TestWithParam<StoreEngine> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreEngine::Postgres) VIP_REQUIRE_POSTGRES();
  }
  std::unique_ptr<TestStore> makeStore(const std::string& name) {
    auto store = TestStore::create(GetParam(), name);
    store->createSchema(strictSchema());
    return store;
  }
  GeneratedWorkbooks m_books;
};

// Whatever the batch size, the log, the records and the counters are those
// of the per-record import (on PostgreSQL a refused batch is done again row
// by row to find the failing row).
TEST_P(BatchImport, BatchesLogAndNumberExactlyAsPerRecord) {
  const std::string categories = kFixtures + "categories.xls";
  const std::string members = troubledMembers(m_books, 60);
  auto perRecord = makeStore("per_record");
  const CliResult expected = import(*perRecord, categories, members);
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_GT(expected.outLines().size(), 20u) << expected.out;
  for (const int batch : {1, 4, 1000}) {
    SCOPED_TRACE("--commit-every " + std::to_string(batch));
    auto batched = makeStore("batched" + std::to_string(batch));
    const CliResult result =
        import(*batched, categories, members, {"--commit-every", std::to_string(batch)});
    EXPECT_EQ(result.status, 0) << result.err;
    expectSameLines(result.outLines(), expected.outLines());
    EXPECT_EQ(contents(*batched), contents(*perRecord));
  }
}

// A rehearsal prints the import's log and its report and leaves the store
// exactly as it found it, counters included.
TEST_P(BatchImport, CheckWritesNothing) {
  const std::string categories = kFixtures + "categories.xls";
  auto store = makeStore("rehearsed");
  ASSERT_EQ(import(*store, categories, m_books.members(30)).status, 0);
  const Rows before = contents(*store);
  const std::string members = troubledMembers(m_books, 40);
  const CliResult check = runCli({"check", "--connect", store->connectionString(), "--categories",
                                  categories, "--members", members});
  EXPECT_EQ(check.status, 4) << check.err;
  EXPECT_EQ(contents(*store), before);
  // Its log is the one the import gives now, followed by the report.
  const CliResult real = import(*store, categories, members);
  const auto checked = check.outLines();
  const auto imported = real.outLines();
  ASSERT_GE(checked.size(), imported.size());
  expectSameLines(std::vector<std::string>(checked.begin(),
                                           checked.begin() + static_cast<long>(imported.size())),
                  imported);
  EXPECT_EQ(checked.at(imported.size()), "检查报告");
}

// A rehearsal that is interrupted, or whose store goes away, says that it
// wrote nothing, never that rows were kept or imported.
TEST_P(BatchImport, EndedCheckSaysNothingWasWritten) {
  auto store = makeStore("check_interrupted");
  // Far more rows than a check gets through before the signal comes.
  const std::string members = m_books.members(60000);
  CliProcess cli({"check", "--connect", store->connectionString(), "--categories",
                  m_books.categories(), "--members", members});
  ASSERT_TRUE(cli.waitForOutput("正在导入会员资料", std::chrono::seconds(60)));
  cli.signal(SIGINT);
  const CliResult result = cli.finish();
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_NE(result.err.find("检查已中断,数据库未作任何修改"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("已成功导入"), std::string::npos) << result.err;
  ASSERT_FALSE(result.outLines().empty());
  EXPECT_EQ(result.outLines().back().rfind("检查已中断:第", 0), 0u) << result.outLines().back();
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "0");
}

// Three imports at once, each in batches: every number is handed out once,
// none is skipped, and the counters end at the last.
TEST_P(BatchImport, ThreeBatchedImportsAtOnceShareTheCounters) {
  auto store = makeStore("three_at_once");
  const std::string categories = m_books.categories();
  std::vector<std::unique_ptr<CliProcess>> runs;
  for (const char* prefix : {"A", "B", "C"}) {
    runs.push_back(std::make_unique<CliProcess>(std::vector<std::string>{
        "import", "--connect", store->connectionString(), "--categories", categories, "--members",
        m_books.members(400, prefix), "--commit-every", "50"}));
  }
  for (auto& run : runs) {
    const CliResult result = run->finish();
    EXPECT_EQ(result.status, 0) << result.err;
  }
  EXPECT_EQ(store->scalar("SELECT count(DISTINCT VCM_ID) FROM VipCardMaster"), "1200");
  EXPECT_EQ(store->scalar("SELECT max(VCM_ID) FROM VipCardMaster"), "1200");
  EXPECT_EQ(store->scalar("SELECT count(DISTINCT VCD_ID) FROM VIPCardDetail"), "2400");
  EXPECT_EQ(store->scalar("SELECT max(VCD_ID) FROM VIPCardDetail"), "2400");
  EXPECT_EQ(store->rows("SELECT ASN_TYPE, ASN_NO FROM AutoSerialNo ORDER BY ASN_TYPE"),
            (Rows{{"VCD_ID_VIPCardDetail", "2400"}, {"VCM_ID_VIPCardMaster", "1200"}}));
}

// Killed in the middle of a batched import, the store holds whole batches:
// never a member without the entries its row wanted.
TEST_P(BatchImport, KilledBatchedImportLeavesNoHalfRow) {
  auto store = makeStore("killed");
  CliProcess cli({"import", "--connect", store->connectionString(), "--categories",
                  m_books.categories(), "--members", m_books.members(20000), "--commit-every",
                  "100"});
  store->waitForMembers(300, [&] { return cli.running(); });
  cli.signal(SIGKILL);
  EXPECT_EQ(cli.finish().signal, SIGKILL);
  const int members = std::stoi(store->scalar("SELECT count(*) FROM VipCardMaster"));
  EXPECT_GE(members, 300);
  EXPECT_EQ(members % 100, 0) << "a batch was kept in part";
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VIPCardDetail"), std::to_string(2 * members));
}

// The rows to fix, fixed and imported again as they stand, finish the job:
// every member is then in the store exactly once.
TEST_P(BatchImport, RowsToFixImportAgainToFinishTheJob) {
  auto store = makeStore("rejects");
  const std::string members = troubledMembers(m_books, 50);
  const std::string name = m_books.folder() + "/fix.xlsx";
  const CliResult first = import(*store, m_books.categories(), members, {"--rejects", name});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string rejects = m_books.folder() + "/fix.members.xlsx";
  ASSERT_TRUE(std::filesystem::exists(rejects)) << first.err;
  EXPECT_FALSE(std::filesystem::exists(m_books.folder() + "/fix.categories.xlsx"));

  // Fix what failed: readable balances, card numbers of their own. The
  // member saved without its entry (a principal of 6000) is not among them.
  const auto book = sheet::Workbook::open(rejects);
  ASSERT_EQ(book->cellText(1, 12), "原行号");
  ASSERT_EQ(book->cellText(1, 13), "失败原因");
  Rows fixed{GeneratedWorkbooks::memberTitles()};
  for (int row = 2; row <= book->rowCount(); ++row) {
    std::vector<std::string> cells;
    for (int col = 1; col <= 11; ++col)
      cells.push_back(book->cellText(row, col));
    EXPECT_NE(cells[9], "6000") << "a member already saved was offered to import again";
    if (cells[9] == "abc") cells[9] = "100";
    if (cells[2] == "M1") cells[2] = "F" + std::to_string(row);
    fixed.push_back(cells);
  }
  const std::string noCategories = m_books.write("no_categories.xlsx", {{"类别编号", "类别名称"}});
  const CliResult second = import(*store, noCategories, m_books.write("fixed.xlsx", fixed));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.find("失败"), std::string::npos) << second.out;
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "50");
  EXPECT_EQ(store->scalar("SELECT count(DISTINCT VCM_CardNo) FROM VipCardMaster"), "50");
}

INSTANTIATE_TEST_SUITE_P(Engines, BatchImport,
                         ::testing::Values(StoreEngine::Sqlite, StoreEngine::Postgres),
                         [](const auto& param) {
                           return param.param == StoreEngine::Sqlite ? "Sqlite" : "Postgres";
                         });

// A store lost in the middle of a batched import keeps the batches committed
// before; the log says up to which row.
TEST(BatchImportLost, PostgresStoppedMidBatchKeepsTheCommittedRows) {
  VIP_REQUIRE_POSTGRES();
  PgServer& server = PgServer::isolated();
  ASSERT_TRUE(server.running()) << server.failure();
  auto store = TestStore::create(StoreEngine::Postgres, "lost_batch", &server);
  store->createSchema();
  GeneratedWorkbooks books;
  const std::string members = books.members(20000);
  CliProcess cli({"import", "--connect", store->connectionString(), "--categories",
                  books.categories(), "--members", members, "--commit-every", "40"});
  store->waitForMembers(200, [&] { return cli.running(); });
  server.stop();
  const CliResult result = cli.finish();
  ASSERT_TRUE(server.restart()) << server.failure();
  ASSERT_NE(result.status, 0) << "the import ended before the server stopped";
  EXPECT_EQ(result.status, 1) << result.err;
  const auto lines = result.outLines();
  ASSERT_FALSE(lines.empty());
  const std::string prefix = "已提交至第";
  ASSERT_EQ(lines.back().rfind(prefix, 0), 0u) << lines.back();
  const int committed = std::stoi(lines.back().substr(prefix.size()));
  EXPECT_EQ((committed - 1) % 40, 0);
  EXPECT_NE(result.err.find("数据库不可用,导入已停止"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("已提交至第" + std::to_string(committed) + "行,第" +
                            std::to_string(committed + 1) + "行及以后的行未导入"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), std::to_string(committed - 1));
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VIPCardDetail"),
            std::to_string(2 * (committed - 1)));
}

}  // namespace
}  // namespace vip::test
