/*
 * Lists the stores the parameterised store tests run against and implements the StoreTest fixture
 * they share. A target gives a name, reasons to skip it, a factory that makes a fresh store under
 * a label and returns its connection string, and the type of an identity key column.
 * StoreTest::SetUp skips or fails on those reasons, then makes a store labelled after the test,
 * and exec, scalar and createTables work through its connection.
 */
#include "StoreTargets.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "store/FieldConvert.h"

namespace vip::test {

namespace {

StoreTarget sqliteTarget() {
  StoreTarget target;
  target.name = "sqlite";
  // SQLite needs no server, so this target never reports itself unavailable.
  target.unavailable = [] { return std::string(); };
  target.newStore = [](const std::string& label) {
    const std::string path = scratchDir() + "/" + label + ".db";
    // The old database and its WAL and shared-memory files go first, so a label used again starts
    // from an empty store.
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    const std::string connection = "Provider=SQLite;Data Source=" + path;
    auto backend =
        store::openBackend(store::ConnectionString::parse(connection), store::OpenMode::Create);
    // The opened backend is dropped when this returns; WAL mode stays in the file for the
    // connections the tests open.
    backend->executeScript("PRAGMA journal_mode=WAL");
    return connection;
  };
  target.identityKeyType = "INTEGER PRIMARY KEY AUTOINCREMENT";
  return target;
}

}  // namespace

std::vector<StoreTarget>& storeTargets() {
  static std::vector<StoreTarget> targets{sqliteTarget()};
  return targets;
}

std::string targetName(const ::testing::TestParamInfo<StoreTarget>& info) {
  return info.param.name;
}

std::string scratchDir() {
  static const std::string dir = [] {
    // One folder per process, so test programs running in parallel never share store files.
    std::string path = ::testing::TempDir() + "vip_store_" + std::to_string(::getpid());
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

void StoreTest::SetUp() {
  if (const std::string absent = GetParam().absent(); !absent.empty())
    GTEST_SKIP() << GetParam().name << ": " << absent;
  const std::string reason = GetParam().unavailable();
  if (!reason.empty()) {
    if (std::getenv("CI") != nullptr) GTEST_FAIL() << GetParam().name << ": " << reason;
    GTEST_SKIP() << GetParam().name << ": " << reason;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string label = std::string(info->test_suite_name()) + "_" + info->name();
  // For example "Stores/QueryTest" and "ReadsRowsAndReopensAClosedConnection/sqlite" give
  // "stores_querytest_readsrowsandreopensaclosedconnection_sqlite".
  for (char& c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  for (char& c : label)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  m_connectionString = GetParam().newStore(label);
  m_connection.setConnectionString(m_connectionString);
}

void StoreTest::exec(const std::string& sql) {
  m_connection.backend().executeScript(sql);
}

std::string StoreTest::scalar(const std::string& sql) {
  const store::ResultSet result = m_connection.backend().query(store::Statement::text(sql));
  // "<no row>" when the result has no row or its first row has no values.
  if (result.rows.empty() || result.rows[0].empty()) return "<no row>";
  return store::valueToText(result.rows[0][0], defaultFormatSettings());
}

void StoreTest::createTables() {
  exec(
      "CREATE TABLE VipCardMaster(VCM_ID int PRIMARY KEY, VCT_No varchar(10),"
      " VCM_CardNo varchar(8), VCM_GuestName varchar(20), VCM_Sex char(1) DEFAULT '0',"
      " VCM_Balance float);"
      "CREATE TABLE VIPCardDetail(VCD_ID " +
      GetParam().identityKeyType +
      ", VCM_ID varchar(20), VCD_Flag char(1), VCD_CRMoney float);"
      "CREATE TABLE AutoSerialNo(ASN_TYPE varchar(50) PRIMARY KEY, ASN_NO int);"
      "CREATE TABLE Qx_SysPara(SP_Name varchar(50), SP_Value varchar(100));");
}

}  // namespace vip::test
