// Imports into stores at their limits: a counter near the top of the 32-bit
// range, a store that cannot be written, a long batch on Babelfish, a
// rehearsal on a store whose numbers do not roll back, a driver that marks
// no identity column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/CliRun.h"
#include "import/GeneratedWorkbooks.h"
#include "import/TestStore.h"

namespace vip::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

CliResult run(const std::string& command, const std::string& connection,
              const std::string& categories, const std::string& members,
              std::vector<std::string> more = {}) {
  std::vector<std::string> args{command,    connection,  "--categories",
                                categories, "--members", members};
  args.insert(args.begin() + 1, "--connect");
  args.insert(args.end(), more.begin(), more.end());
  return runCli(args);
}

std::vector<std::string> failureLines(const CliResult& result) {
  std::vector<std::string> lines;
  for (const std::string& line : result.outLines()) {
    if (line.rfind("插入第", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class StoreLimits : public ::testing::TestWithParam<StoreEngine> {
 protected:
  void SetUp() override { VIP_REQUIRE_ENGINE(GetParam()); }
};

// 483,647 numbers left and 100 rows in one batch of a million: the batch's
// block holds what the counter has left, and every row imports, as per
// record and in smaller batches.
TEST_P(StoreLimits, BigBatchNearTheTopOfTheCounterImportsEveryRow) {
  GeneratedWorkbooks books;
  const std::string members = books.members(100);
  for (const char* batch : {"1000000", "1000"}) {
    SCOPED_TRACE(batch);
    auto store = TestStore::create(GetParam(), std::string("near_top_") + batch);
    store->createSchema();
    store->exec(
        "INSERT INTO AutoSerialNo(ASN_TYPE, ASN_NO) VALUES ('VCM_ID_VIPCardMaster', 2147000000)");
    const CliResult result = run("import", store->connectionString(), books.categories(), members,
                                 {"--commit-every", batch});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(failureLines(result), std::vector<std::string>{});
    EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "100");
    EXPECT_EQ(store->scalar("SELECT min(VCM_ID) FROM VipCardMaster"), "2147000001");
    EXPECT_EQ(
        store->scalar("SELECT ASN_NO FROM AutoSerialNo WHERE ASN_TYPE='VCM_ID_VIPCardMaster'"),
        "2147000100");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreLimits, allEngines(), engineParamName);

// A PostgreSQL database whose sessions are read-only is refused when
// connecting, with the reason; one the login may only read ends the run
// at its first row.
TEST(StoreLimitsPostgres, StoreThatCannotBeWrittenEndsAtConnectOrAtTheFirstRow) {
  VIP_REQUIRE_POSTGRES();
  GeneratedWorkbooks books;
  const std::string members = books.members(20);
  PgServer& server = PgServer::instance();

  auto readOnly = TestStore::create(StoreEngine::Postgres, "readonly_database");
  readOnly->createSchema();
  server.administer("postgres",
                    "ALTER DATABASE readonly_database SET default_transaction_read_only = on");
  const CliResult refused =
      run("import", readOnly->connectionString(), books.categories(), members);
  EXPECT_EQ(refused.status, 3) << refused.err;
  ASSERT_FALSE(refused.errLines().empty());
  EXPECT_EQ(refused.errLines()[0], "连接数据库失败!");
  EXPECT_NE(refused.err.find("read-only"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");

  auto store = TestStore::create(StoreEngine::Postgres, "select_only_login");
  store->createSchema();
  const std::string reader = "select_only_" + std::to_string(::getpid());
  server.administer("select_only_login", "DROP ROLE IF EXISTS " + reader);
  server.administer("select_only_login",
                    "CREATE ROLE " + reader + " LOGIN PASSWORD 'Select-only9'");
  server.administer("select_only_login",
                    "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + reader);
  for (const char* batch : {"0", "10"}) {
    SCOPED_TRACE(batch);
    const std::vector<std::string> more = std::string(batch) == "0"
                                              ? std::vector<std::string>{}
                                              : std::vector<std::string>{"--commit-every", batch};
    const CliResult ended =
        run("import", server.connectionString("select_only_login", reader, "Select-only9"),
            books.categories(), members, more);
    EXPECT_EQ(ended.status, 1) << ended.err;
    // Per record the first row's own line; a batch that cannot be written
    // is reported whole.
    EXPECT_EQ(failureLines(ended).size(), std::string(batch) == "0" ? 1u : 0u) << ended.out;
    EXPECT_NE(ended.err.find("数据库不可用,导入已停止"), std::string::npos) << ended.err;
  }
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardType"), "0");
  server.administer("select_only_login", "DROP OWNED BY " + reader + "; DROP ROLE " + reader);
}

// A rehearsal on a store that numbers members by an identity sequence
// leaves the sequence where it stood: sequences do not roll back.
TEST(StoreLimitsPostgres, CheckLeavesTheIdentitySequenceAsItStood) {
  VIP_REQUIRE_POSTGRES();
  GeneratedWorkbooks books;
  auto store = TestStore::create(StoreEngine::Postgres, "check_sequence");
  SchemaOptions options;
  options.identityMemberId = true;
  store->createSchema(options);
  store->exec("SELECT setval(pg_get_serial_sequence('vipcardmaster', 'vcm_id'), 3000)");
  const CliResult check =
      run("check", store->connectionString(), books.categories(), books.members(50));
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "0");
  EXPECT_EQ(store->scalar("SELECT last_value FROM vipcardmaster_vcm_id_seq"), "3000");
  const CliResult import =
      run("import", store->connectionString(), books.categories(), books.members(1));
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(store->scalar("SELECT VCM_ID FROM VipCardMaster"), "3001");
}

// On Babelfish every savepoint held a lock entry to the commit, and a batch
// of a few thousand rows ran out of them ("out of shared memory" at row
// 2747, then reported as a lost store). Any batch size works, and so does
// the rehearsal, one transaction over the whole run.
TEST(StoreLimitsBabelfish, LongBatchesAndRehearsalsRunToTheirEnd) {
  VIP_REQUIRE_TDS(TdsFlavour::PlainBabelfish);
  GeneratedWorkbooks books;
  const std::string members = books.members(3000);
  auto store = TestStore::create(StoreEngine::Babelfish, "long_batch");
  store->createSchema();
  const CliResult check = run("check", store->connectionString(), books.categories(), members);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(failureLines(check), std::vector<std::string>{});
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "0");
  const CliResult import = run("import", store->connectionString(), books.categories(), members,
                               {"--commit-every", "5000"});
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(failureLines(import), std::vector<std::string>{});
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "3000");
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VIPCardDetail"), "6000");
}

// Members numbered by the store through a driver that marks no identity
// column in its column descriptions (a login without FMTONLY): per record
// and in batches alike each member gets the store's number, and each entry
// its member's.
TEST(StoreLimitsSqlServer, IdentityMembersThroughADriverThatMarksNoneImportAlike) {
  VIP_REQUIRE_TDS(TdsFlavour::SqlServerAnswers);
  TdsServer& server = TdsServer::instance(TdsFlavour::SqlServerAnswers);
  GeneratedWorkbooks books;
  const std::string members = books.members(30);
  for (const char* batch : {"0", "10"}) {
    SCOPED_TRACE(batch);
    auto store = TestStore::create(server, std::string("identity_unmarked_") + batch);
    SchemaOptions options;
    options.identityMemberId = true;
    store->createSchema(options);
    const std::string database = std::string("identity_unmarked_") + batch;
    const std::vector<std::string> more = std::string(batch) == "0"
                                              ? std::vector<std::string>{}
                                              : std::vector<std::string>{"--commit-every", batch};
    const CliResult result =
        run("import", server.loginWithoutAnswers(database), books.categories(), members, more);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(failureLines(result), std::vector<std::string>{});
    EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "30");
    EXPECT_EQ(store->scalar("SELECT count(*) FROM VIPCardDetail d JOIN VipCardMaster m"
                            " ON CAST(m.VCM_ID AS varchar(20)) = d.VCM_ID"),
              "60");
    EXPECT_EQ(store->scalar("SELECT count(*) FROM AutoSerialNo WHERE ASN_TYPE LIKE 'VCM%'"), "0");
  }
}

}  // namespace
}  // namespace vip::test
