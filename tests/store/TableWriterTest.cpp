/*
 * Runs TableWriter against every registered store target: name lookup, inserts that send only the
 * assigned columns, reports of cut text, what a refused insert leaves behind, and the rules of
 * identity columns. Each test gets a fresh store with the standard tables from the fixture's
 * SetUp, opens a writer on one table, assigns values by field index and inserts, then checks the
 * rows with scalar() queries. Error texts are compared whole, so they fix the message formats
 * callers see.
 */
#include <gtest/gtest.h>

#include "StoreTargets.h"
#include "store/StoreError.h"
#include "store/TableWriter.h"

namespace vip::test {
namespace {

using store::TableWriter;

class TableWriterTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // SetUp may have skipped the test (engine absent or unavailable) or failed fatally, and then
    // there is no store to create the tables in.
    if (IsSkipped() || HasFatalFailure()) return;
    createTables();
  }

  // The name, "qryInsert" unless given, is the prefix of the writer's error messages, as the first
  // test checks.
  TableWriter writer(const char* table, const char* name = "qryInsert") {
    return TableWriter(m_connection.backend(), table, name);
  }

  // Returns what() of a vip::Error, or "<no failure>" when the action throws nothing, so a test
  // can compare both outcomes as text; other exceptions pass through.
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

TEST_P(TableWriterTest, UnknownFieldNamesTheWriter) {
  TableWriter qryInsert = writer("VipCardMaster");
  EXPECT_EQ(messageOf([&] { (void)qryInsert.fieldIndex("VCM_Foo"); }),
            "qryInsert: Field 'VCM_Foo' not found");
  // Lookup ignores letter case: both spellings give the same field.
  EXPECT_EQ(qryInsert.findField("vcm_cardno"), qryInsert.findField("VCM_CardNo"));
  EXPECT_TRUE(qryInsert.findField("VCM_CardNo"));
}

// The first insert cuts "1234567890" to the first 8 characters and names that column in
// truncatedColumns(); the second, with an 8-character value, reports no cuts, so the list covers
// only the latest insert. Assignments are cleared by each insert, so assigned() is null
// afterwards.
TEST_P(TableWriterTest, InsertSendsOnlyAssignedColumnsAndReportsCuts) {
  TableWriter qryInsert = writer("VIPCardMaster");  // the table in another letter case
  const auto column = [&](const char* name) { return qryInsert.fieldIndex(name); };
  qryInsert.setInteger(column("VCM_ID"), 7);
  qryInsert.setText(column("VCM_CardNo"), "1234567890");  // declared varchar(8)
  qryInsert.setText(column("VCM_GuestName"), "");         // empty text, not NULL
  qryInsert.insert();
  // Takes the name as the store spells it, since the table was opened in another letter case.
  const std::string cardNo = qryInsert.fields()[column("VCM_CardNo")].name;
  EXPECT_EQ(qryInsert.truncatedColumns(), std::vector<std::string>{cardNo});
  EXPECT_EQ(qryInsert.assigned(column("VCM_ID")), nullptr);

  qryInsert.setInteger(column("VCM_ID"), 8);
  qryInsert.setText(column("VCM_CardNo"), "12345678");
  qryInsert.setText(column("VCM_Sex"), "1");
  qryInsert.insert();
  EXPECT_TRUE(qryInsert.truncatedColumns().empty());

  EXPECT_EQ(scalar("SELECT VCM_CardNo FROM VipCardMaster WHERE VCM_ID=7"), "12345678");
  // The store's default applies to the column given no value.
  EXPECT_EQ(scalar("SELECT VCM_Sex FROM VipCardMaster WHERE VCM_ID=7"), "0");
  EXPECT_EQ(scalar("SELECT VCM_Sex FROM VipCardMaster WHERE VCM_ID=8"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM VipCardMaster WHERE VCM_GuestName=''"), "1");
  // VCT_No is assigned in neither insert and, unlike VCM_Sex, stays NULL in both rows.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM VipCardMaster WHERE VCT_No IS NULL"), "2");
}

// A record the store refuses leaves nothing behind for the next one.
TEST_P(TableWriterTest, RefusedRecordIsDroppedWhole) {
  // A row with VCM_ID 1 is already there, and the writer's insert of the same key is expected to
  // fail.
  exec("INSERT INTO VipCardMaster(VCM_ID) VALUES(1)");
  TableWriter qryInsert = writer("VipCardMaster");
  const auto column = [&](const char* name) { return qryInsert.fieldIndex(name); };
  qryInsert.setInteger(column("VCM_ID"), 1);
  qryInsert.setText(column("VCM_GuestName"), "Ann");
  EXPECT_NE(messageOf([&] { qryInsert.insert(); }), "<no failure>");
  // The refused insert still clears its assignments, so "Ann" does not reach row 2: both rows have
  // a NULL guest name.
  EXPECT_EQ(qryInsert.assigned(column("VCM_GuestName")), nullptr);
  qryInsert.setInteger(column("VCM_ID"), 2);
  qryInsert.insert();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM VipCardMaster"), "2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM VipCardMaster WHERE VCM_GuestName IS NULL"), "2");
}

// On the identity column an empty text and an integer both fail as unmodifiable, but "abc" first
// fails the integer check of the field's kind, so the kind's check runs before the writability
// check. The first row of the fresh table gets the number 1.
TEST_P(TableWriterTest, IdentityColumnRefusesValuesAfterTheKindsOwnCheck) {
  TableWriter qryDetail = writer("VIPCardDetail", "qryDetail");
  const std::size_t idField = qryDetail.fieldIndex("VCD_ID");
  const auto& id = qryDetail.fields()[idField];
  const std::string& idName = id.name;  // the store's spelling
  EXPECT_TRUE(id.identity);
  EXPECT_FALSE(id.writable);
  EXPECT_EQ(qryDetail.identityField(), idField);
  EXPECT_EQ(messageOf([&] { qryDetail.setText(idField, ""); }),
            "Field '" + idName + "' cannot be modified");
  EXPECT_EQ(messageOf([&] { qryDetail.setInteger(idField, 5); }),
            "Field '" + idName + "' cannot be modified");
  EXPECT_EQ(messageOf([&] { qryDetail.setText(idField, "abc"); }),
            "'abc' is not a valid integer value for field '" + idName + "'");
  // The number the store gave comes back from the insert.
  qryDetail.setText(qryDetail.fieldIndex("VCD_Flag"), "C");
  EXPECT_EQ(qryDetail.insert(store::IdentityNeed::Required), 1);
}

// A number wanted from a table the store does not number cannot come back:
// nothing is saved.
TEST_P(TableWriterTest, NumberWantedFromATableWithoutIdentityFailsBeforeSaving) {
  TableWriter qryInsert = writer("VipCardMaster");
  qryInsert.setInteger(qryInsert.fieldIndex("VCM_ID"), 3);
  // Required on a table the store does not number throws StoreError, and the count of 0 shows the
  // row was not written first.
  EXPECT_THROW(qryInsert.insert(store::IdentityNeed::Required), store::StoreError);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM VipCardMaster"), "0");
}

INSTANTIATE_TEST_SUITE_P(Stores, TableWriterTest, ::testing::ValuesIn(storeTargets()), targetName);

}  // namespace
}  // namespace vip::test
