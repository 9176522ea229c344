// Three imports into one store at the same time, on every engine: the
// counters keep them apart whatever the mode, and no row is lost on the way
// (another client creating a counter row at the same moment, or a deadlock,
// makes a draw try again).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "import/CliRun.h"
#include "import/GeneratedWorkbooks.h"
#include "import/TestStore.h"

namespace vip::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class ConcurrentImport : public ::testing::TestWithParam<StoreEngine> {
 protected:
  void SetUp() override { VIP_REQUIRE_ENGINE(GetParam()); }
};

TEST_P(ConcurrentImport, ThreeImportsAtOnceShareTheCounters) {
  constexpr int kMembers = 120;
  GeneratedWorkbooks books;
  const std::string categories = books.categories();
  const struct {
    const char* name;
    std::vector<std::string> options;
  } modes[] = {{"per_record", {}}, {"batched", {"--commit-every", "100"}}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    auto store = TestStore::create(GetParam(), std::string("three_") + mode.name);
    store->createSchema();
    // A rollback-journal SQLite store keeps other writers out in ways of its
    // own; the counters are what this test is about.
    if (GetParam() == StoreEngine::Sqlite) store->exec("PRAGMA journal_mode=WAL");
    std::vector<std::unique_ptr<CliProcess>> runs;
    for (const char* prefix : {"A", "B", "C"}) {
      std::vector<std::string> args{
          "import",   "--connect", store->connectionString(),      "--categories",
          categories, "--members", books.members(kMembers, prefix)};
      args.insert(args.end(), mode.options.begin(), mode.options.end());
      runs.push_back(std::make_unique<CliProcess>(args));
    }
    for (auto& run : runs) {
      const CliResult result = run->finish();
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out.find("会员资料失败"), std::string::npos) << result.out;
    }
    const std::string members = std::to_string(3 * kMembers);
    const std::string entries = std::to_string(6 * kMembers);
    EXPECT_EQ(store->scalar("SELECT count(DISTINCT VCM_ID) FROM VipCardMaster"), members);
    EXPECT_EQ(store->scalar("SELECT max(VCM_ID) FROM VipCardMaster"), members);
    EXPECT_EQ(store->scalar("SELECT count(DISTINCT VCD_ID) FROM VIPCardDetail"), entries);
    EXPECT_EQ(store->scalar("SELECT max(VCD_ID) FROM VIPCardDetail"), entries);
    EXPECT_EQ(store->rows("SELECT ASN_TYPE, ASN_NO FROM AutoSerialNo ORDER BY ASN_TYPE"),
              (Rows{{"VCD_ID_VIPCardDetail", entries}, {"VCM_ID_VIPCardMaster", members}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentImport, allEngines(), engineParamName);

}  // namespace
}  // namespace vip::test
