/*
 * Runs the Query tests once per store target: how a query names itself when a field is missing,
 * and how it reads rows, including opening a connection that was closed beforehand. Each test
 * works on a fresh store from StoreTest, with the shared tables created in SetUp.
 */
#include <gtest/gtest.h>

#include "StoreTargets.h"
#include "common/DateTime.h"
#include "store/StoreError.h"

namespace vip::test {
namespace {

using store::Query;

class QueryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A base SetUp that skipped or failed leaves no usable store, so the tables must not be
    // created then.
    if (IsSkipped() || HasFatalFailure()) return;
    createTables();
  }

  // Runs action and returns the text of the vip::Error it throws, or "<no failure>" when it
  // returns normally, so messages can be compared with EXPECT_EQ; other exception types pass
  // through.
  template <class F>
  std::string messageOf(F&& action) {
    try {
      action();
    } catch (const vip::Error& error) {
      return error.what();
    }
    return "<no failure>";
  }
};

TEST_P(QueryTest, UnknownFieldNamesTheQuery) {
  Query qryTmp(m_connection, "qryTmp");
  qryTmp.setSql(store::Statement::selectEmpty("VipCardMaster"));
  qryTmp.open();
  EXPECT_TRUE(qryTmp.eof());
  EXPECT_EQ(messageOf([&] { (void)qryTmp.fieldAsText("VCM_Foo"); }),
            "qryTmp: Field 'VCM_Foo' not found");
  // Letter case does not matter; the store's spelling is kept (PostgreSQL
  // folds unquoted names to lower case, SQLite keeps them as declared).
  const std::string& name = qryTmp.fields()[qryTmp.fieldIndex("vcm_cardno")].name;
  // Only SQLite must give back the declared spelling; for other stores this compares the name with
  // itself and leaves the check to the next line.
  EXPECT_EQ(name, GetParam().name == "sqlite" ? "VCM_CardNo" : name);
  EXPECT_TRUE(name == "VCM_CardNo" || name == "vcm_cardno") << name;
}

TEST_P(QueryTest, ReadsRowsAndReopensAClosedConnection) {
  exec(
      "INSERT INTO VipCardMaster(VCM_ID, VCM_GuestName, VCM_Balance) VALUES(1, 'Ann', 12.5);"
      "INSERT INTO VipCardMaster(VCM_ID, VCM_GuestName) VALUES(2, NULL);");
  // Closed before the query is made, so the isOpen check below shows that open() opened the
  // connection itself.
  m_connection.close();
  Query qryTmp(m_connection, "qryTmp");
  qryTmp.setSql(store::Statement::text(
      "SELECT VCM_ID, VCM_GuestName, VCM_Balance FROM VipCardMaster ORDER BY VCM_ID"));
  qryTmp.open();
  EXPECT_TRUE(m_connection.isOpen());
  ASSERT_FALSE(qryTmp.eof());
  EXPECT_EQ(qryTmp.fieldAsText("vcm_id"), "1");
  EXPECT_EQ(qryTmp.fieldAsText("VCM_GuestName"), "Ann");
  EXPECT_EQ(qryTmp.fieldAsText("VCM_Balance"), "12.5");
  qryTmp.next();
  ASSERT_FALSE(qryTmp.eof());
  // Row 2 was inserted with a NULL guest name, which reads as empty text.
  EXPECT_EQ(qryTmp.fieldAsText("VCM_GuestName"), "");
  qryTmp.next();
  EXPECT_TRUE(qryTmp.eof());
}

INSTANTIATE_TEST_SUITE_P(Stores, QueryTest, ::testing::ValuesIn(storeTargets()), targetName);

}  // namespace
}  // namespace vip::test
