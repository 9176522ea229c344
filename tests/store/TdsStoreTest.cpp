// The SQL Server path against a live TDS server: what the statements look
// like when they arrive, how a transaction behaves where Babelfish answers
// otherwise than SQL Server, and the identity test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AdminSession.h"
#include "TdsServer.h"
#include "store/Connection.h"
#include "store/FieldConvert.h"
#include "store/Numbering.h"
#include "store/Statement.h"
#include "store/StoreError.h"

namespace vip::test {
namespace {

using store::StoreError;

class TdsStore : public ::testing::TestWithParam<TdsFlavour> {
 protected:
  void SetUp() override {
    VIP_REQUIRE_TDS(GetParam());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tds_") + info->name();
    for (char& c : name) {
      c = std::isalnum(static_cast<unsigned char>(c))
              ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
              : '_';
    }
    m_database = name.substr(0, 40);
    m_connectionString = server().createDatabase(m_database);
    ASSERT_FALSE(m_connectionString.empty());
    m_connection.setConnectionString(m_connectionString);
  }

  TdsServer& server() { return TdsServer::instance(GetParam()); }
  store::Backend& backend() { return m_connection.backend(); }
  void exec(const std::string& sql) { backend().executeScript(sql); }
  std::string scalar(const std::string& sql) {
    const store::ResultSet result = backend().query(store::Statement::text(sql));
    if (result.rows.empty() || result.rows[0].empty()) return "<no row>";
    return store::valueToText(result.rows[0][0], defaultFormatSettings());
  }
  // The last batch the session `spid` sent, as the server received it.
  std::string lastBatchOf(const std::string& spid) {
    AdminSession postgres(server().postgresConnectionString());
    std::string text;
    EXPECT_TRUE(postgres.connected()) << postgres.error();
    EXPECT_TRUE(postgres.run("SELECT query FROM pg_stat_activity WHERE pid=" + spid, text))
        << postgres.error();
    return text;
  }
  void createCounterTables() {
    exec(
        "CREATE TABLE AutoSerialNo(ASN_TYPE varchar(50) PRIMARY KEY, ASN_NO int);"
        "CREATE TABLE VipCardMaster(VCM_ID int PRIMARY KEY, VCM_CardNo varchar(20))");
  }

  std::string m_database;
  std::string m_connectionString;
  store::Connection m_connection;
};

// Per record, outside a transaction and inside a row's own one, the store
// receives the allocation batch exactly as written; a batch of many rows
// draws a block with statements of its own.
TEST_P(TdsStore, PerRecordDrawSendsTheAllocationBatchAsWritten) {
  createCounterTables();
  const std::string spid = scalar("SELECT @@SPID");
  const std::string batch = store::Statement::allocation("VIPCardMaster", "VCM_ID").sqlServerText();
  store::Numbering numbering(backend(), "VIPCardMaster", "VCM_ID");
  EXPECT_EQ(numbering.next(), 1);
  EXPECT_EQ(lastBatchOf(spid), batch);
  backend().beginTransaction(1);
  EXPECT_EQ(numbering.next(), 2);
  EXPECT_EQ(lastBatchOf(spid), batch);
  backend().commitTransaction();
  backend().beginTransaction(50);
  EXPECT_EQ(numbering.next(), 3);
  EXPECT_NE(lastBatchOf(spid), batch);
  backend().commitTransaction();
  EXPECT_EQ(scalar("SELECT ASN_NO FROM AutoSerialNo WHERE ASN_TYPE='VCM_ID_VIPCardMaster'"), "3");
}

// Babelfish ends the whole transaction on most errors that are not a
// plain constraint's, and a statement sent after that end would commit by
// itself: the transaction is broken, nothing more runs in it, and nothing
// of it stays.
TEST_P(TdsStore, TransactionTheStoreEndedIsBrokenAndKeepsNothing) {
  exec("CREATE TABLE Checked(n int, card varchar(10) CHECK (CAST(card AS int) > 0))");
  const store::TableColumns columns = backend().describeTable("Checked");
  const std::vector<const store::FieldDef*> both{&(*columns)[0], &(*columns)[1]};
  backend().beginTransaction(10);
  backend().insert("Checked", both,
                   {store::Value{std::int64_t{1}}, store::Value{std::string("5")}});
  try {
    backend().insert("Checked", both,
                     {store::Value{std::int64_t{2}}, store::Value{std::string("abc")}});
    ADD_FAILURE() << "the store took a card its check refuses";
  } catch (const StoreError& error) {
    EXPECT_FALSE(error.storeUnusable()) << error.what();
  }
  if (backend().transactionBroken()) {
    try {
      backend().insert("Checked", both,
                       {store::Value{std::int64_t{3}}, store::Value{std::string("7")}});
      ADD_FAILURE() << "a broken transaction took another record";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.kind(), StoreError::Kind::TransactionFailed) << error.what();
    }
    EXPECT_THROW(backend().commitTransaction(), StoreError);
    backend().rollbackTransaction();
    EXPECT_EQ(scalar("SELECT count(*) FROM Checked"), "0");
  } else {
    // SQL Server keeps the transaction: the refused record alone is undone.
    backend().commitTransaction();
    EXPECT_EQ(scalar("SELECT count(*) FROM Checked"), "1");
  }
  EXPECT_FALSE(backend().inTransaction());
}

// Thousands of records in one transaction: on Babelfish every savepoint
// would hold a lock entry until the commit and run out of them (at about
// 2,700 records with the server's defaults).
TEST_P(TdsStore, LongTransactionsRunOutOfNothing) {
  createCounterTables();
  const store::TableColumns columns = backend().describeTable("VipCardMaster");
  const std::vector<const store::FieldDef*> both{&(*columns)[0], &(*columns)[1]};
  constexpr int kRecords = 4000;
  store::Numbering numbering(backend(), "VIPCardMaster", "VCM_ID");
  backend().beginTransaction(kRecords);
  for (int i = 1; i <= kRecords; ++i) {
    const std::optional<std::int32_t> number = numbering.next();
    ASSERT_TRUE(number.has_value());
    backend().insert("VipCardMaster", both,
                     {store::Value{std::int64_t{*number}}, store::Value{std::to_string(i)}});
  }
  backend().commitTransaction();
  EXPECT_EQ(scalar("SELECT count(*) FROM VipCardMaster"), std::to_string(kRecords));
  EXPECT_EQ(scalar("SELECT ASN_NO FROM AutoSerialNo"), std::to_string(kRecords));
}

// The identity test is the allocation Part's (syscolumns) per record and in
// a batch alike, and a driver that marks no identity column in its column
// descriptions (here a login without FMTONLY) still gets each record's
// number back.
TEST_P(TdsStore, IdentityColumnIsToldAndNumberedAlikeInAndOutOfBatches) {
  exec(
      "CREATE TABLE VipCardMaster(VCM_ID int IDENTITY(1,1) PRIMARY KEY, VCM_CardNo varchar(20));"
      "CREATE TABLE AutoSerialNo(ASN_TYPE varchar(50) PRIMARY KEY, ASN_NO int)");
  m_connection.close();
  m_connection.setConnectionString(server().loginWithoutAnswers(m_database));
  const store::TableColumns columns = backend().describeTable("VipCardMaster");
  const std::vector<const store::FieldDef*> cardNo{&(*columns)[1]};
  EXPECT_TRUE(backend().isIdentity("VIPCardMaster", "VCM_ID"));
  EXPECT_EQ(backend().insert("VipCardMaster", cardNo, {store::Value{std::string("a")}}), 1);
  for (const int block : {1, 10}) {
    SCOPED_TRACE(block);
    backend().beginTransaction(block);
    EXPECT_TRUE(backend().isIdentity("VIPCardMaster", "VCM_ID"));
    EXPECT_TRUE(
        backend().insert("VipCardMaster", cardNo, {store::Value{std::string("b")}}).has_value());
    backend().commitTransaction();
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM AutoSerialNo"), "0");
  EXPECT_EQ(scalar("SELECT max(VCM_ID) FROM VipCardMaster"), "3");
}

INSTANTIATE_TEST_SUITE_P(Flavours, TdsStore,
                         ::testing::Values(TdsFlavour::SqlServerAnswers,
                                           TdsFlavour::PlainBabelfish),
                         [](const ::testing::TestParamInfo<TdsFlavour>& param) {
                           return param.param == TdsFlavour::SqlServerAnswers ? "SqlServer"
                                                                              : "Babelfish";
                         });

}  // namespace
}  // namespace vip::test
