// Importers that meet each other at one SQLite store in rollback-journal
// mode (a store file made by another program): each waits for the other's
// write lock instead of failing rows with "database is locked".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "import/CliRun.h"
#include "import/GeneratedWorkbooks.h"
#include "import/TestStore.h"

namespace vip::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

std::vector<std::string> failureLines(const CliResult& result) {
  std::vector<std::string> lines;
  for (const std::string& line : result.outLines()) {
    if (line.rfind("插入第", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> importArgs(const TestStore& store, const std::string& categories,
                                    const std::string& members,
                                    const std::vector<std::string>& more = {}) {
  std::vector<std::string> args{"import",       "--connect", store.connectionString(),
                                "--categories", categories,  "--members",
                                members};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Three per-record imports at once, a few times over: no row fails, every
// number is handed out once and the counters end at the last.
TEST(BusyStore, ThreePerRecordImportsAtOnceWaitForEachOther) {
  GeneratedWorkbooks books;
  const std::vector<std::string> members{books.members(200, "A"), books.members(200, "B"),
                                         books.members(200, "C")};
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto store = TestStore::create(StoreEngine::Sqlite, "three_per_record");
    store->createSchema();
    ASSERT_EQ(store->scalar("PRAGMA journal_mode"), "delete");
    std::vector<std::unique_ptr<CliProcess>> runs;
    for (const std::string& workbook : members)
      runs.push_back(
          std::make_unique<CliProcess>(importArgs(*store, books.categories(), workbook)));
    for (auto& run : runs) {
      const CliResult result = run->finish();
      EXPECT_EQ(result.status, 0) << result.err;
      // Each run's categories are refused as duplicates but by one of them.
      for (const std::string& line : failureLines(result))
        EXPECT_NE(line.find("会员类别失败"), std::string::npos) << line;
    }
    EXPECT_EQ(store->scalar("SELECT count(DISTINCT VCM_ID) FROM VipCardMaster"), "600");
    EXPECT_EQ(store->scalar("SELECT max(VCM_ID) FROM VipCardMaster"), "600");
    EXPECT_EQ(store->scalar("SELECT count(DISTINCT VCD_ID) FROM VIPCardDetail"), "1200");
    EXPECT_EQ(store->rows("SELECT ASN_TYPE, ASN_NO FROM AutoSerialNo ORDER BY ASN_TYPE"),
              (Rows{{"VCD_ID_VIPCardDetail", "1200"}, {"VCM_ID_VIPCardMaster", "600"}}));
  }
}

// Another writer holds the store longer than a lock is waited for at once
// (ten seconds): a batched import waits on until it lets go.
TEST(BusyStore, BatchedImportWaitsForALongWriteLock) {
  GeneratedWorkbooks books;
  auto store = TestStore::create(StoreEngine::Sqlite, "long_lock");
  store->createSchema();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(store->path().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  CliProcess cli(
      importArgs(*store, books.categories(), books.members(200), {"--commit-every", "50"}));
  std::this_thread::sleep_for(std::chrono::seconds(12));
  EXPECT_TRUE(cli.running()) << "the import did not wait for the lock";
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  const CliResult result = cli.finish();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(failureLines(result).empty()) << result.out;
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "200");
}

}  // namespace
}  // namespace vip::test
