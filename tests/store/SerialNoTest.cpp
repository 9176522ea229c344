#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "StoreTargets.h"
#include "store/FieldConvert.h"
#include "store/SerialNo.h"
#include "store/StoreError.h"
#include "store/TableWriter.h"

namespace vip::test {
namespace {

using store::AssignAutoSerialNo;
using store::TableWriter;

class SerialNoTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    createTables();
  }

  static TableWriter members(store::Connection& connection) {
    return TableWriter(connection.backend(), "VipCardMaster", "qryInsert");
  }

  // What a column of the record being filled holds, as text ("" for none).
  static std::string assigned(const TableWriter& writer, const char* column) {
    const store::Value* value = writer.assigned(writer.fieldIndex(column));
    return value ? store::valueToText(*value, defaultFormatSettings()) : "";
  }

  // Numbers a new member record of `writer`.
  static std::string drawMember(TableWriter& writer) {
    writer.discard();
    const auto number = AssignAutoSerialNo("VIPCardMaster", "VCM_ID", &writer);
    EXPECT_EQ(assigned(writer, "VCM_ID"), number ? std::to_string(*number) : "");
    return assigned(writer, "VCM_ID");
  }
};

TEST_P(SerialNoTest, FirstNumberFollowsTheTableOrTheCounter) {
  struct Case {
    const char* what;
    const char* setup;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"empty table, no counter", "", "1", "2"},
      {"members up to 250, no counter",
       "INSERT INTO VipCardMaster(VCM_ID) VALUES(1);"
       "INSERT INTO VipCardMaster(VCM_ID) VALUES(250);",
       "251", "252"},
      {"counter 300 behind the table's 500",
       "INSERT INTO VipCardMaster(VCM_ID) VALUES(500);"
       "INSERT INTO AutoSerialNo(ASN_TYPE,ASN_NO) VALUES('VCM_ID_VIPCardMaster',300);",
       "301", "302"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM VipCardMaster; DELETE FROM AutoSerialNo;");
    if (*c.setup) exec(c.setup);
    TableWriter qryInsert = members(m_connection);
    EXPECT_EQ(drawMember(qryInsert), c.first);
    qryInsert.insert();
    EXPECT_EQ(drawMember(qryInsert), c.second);
    // The counter row carries the caller's letter case and the last number.
    EXPECT_EQ(scalar("SELECT ASN_NO FROM AutoSerialNo WHERE ASN_TYPE='VCM_ID_VIPCardMaster'"),
              c.second);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM AutoSerialNo"), "1");
  }
}

TEST_P(SerialNoTest, NumberOfARecordNeverSavedIsUsedUp) {
  TableWriter qryInsert = members(m_connection);
  EXPECT_EQ(drawMember(qryInsert), "1");
  qryInsert.discard();
  EXPECT_EQ(drawMember(qryInsert), "2");
  qryInsert.insert();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM VipCardMaster"), "1");
  EXPECT_EQ(scalar("SELECT MIN(VCM_ID) FROM VipCardMaster"), "2");
}

TEST_P(SerialNoTest, IdentityColumnIsLeftToTheStore) {
  TableWriter qryDetail(m_connection.backend(), "VIPCardDetail", "qryDetail");
  for (const std::int64_t expected : {1, 2}) {
    EXPECT_EQ(AssignAutoSerialNo("VIPCardDetail", "VCD_ID", &qryDetail), std::nullopt);
    EXPECT_EQ(assigned(qryDetail, "VCD_ID"), "");
    qryDetail.setText(qryDetail.fieldIndex("VCD_Flag"), "C");
    EXPECT_EQ(qryDetail.insert(store::IdentityNeed::Required), expected);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM AutoSerialNo"), "0");
}

TEST_P(SerialNoTest, FailedBatchIsRolledBackAndLeavesTheRecordAlone) {
  TableWriter qryInsert = members(m_connection);
  // No such table: the counter update has run when the creation fails.
  EXPECT_THROW(AssignAutoSerialNo("NoSuchTable", "VCM_ID", &qryInsert), store::StoreError);
  EXPECT_EQ(assigned(qryInsert, "VCM_ID"), "");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM AutoSerialNo"), "0");

  // Another client is not kept waiting by a transaction left open, and this
  // connection goes on numbering.
  store::Connection other;
  other.setConnectionString(m_connectionString);
  {
    TableWriter otherInsert = members(other);
    EXPECT_EQ(drawMember(otherInsert), "1");
  }
  other.close();
  EXPECT_EQ(drawMember(qryInsert), "2");
}

// A counter at the top of the 32-bit range cannot give a next number: the
// row fails and the counter keeps its value.
TEST_P(SerialNoTest, ExhaustedCounterFailsAndIsLeftAsItWas) {
  exec("INSERT INTO AutoSerialNo(ASN_TYPE,ASN_NO) VALUES('VCM_ID_VIPCardMaster',2147483647)");
  TableWriter qryInsert = members(m_connection);
  EXPECT_THROW(AssignAutoSerialNo("VIPCardMaster", "VCM_ID", &qryInsert), store::StoreError);
  EXPECT_EQ(assigned(qryInsert, "VCM_ID"), "");
  EXPECT_EQ(scalar("SELECT ASN_NO FROM AutoSerialNo WHERE ASN_TYPE='VCM_ID_VIPCardMaster'"),
            "2147483647");
}

TEST_P(SerialNoTest, PreconditionsRaiseAnAssertionFailureWithOurLine) {
  TableWriter open = members(m_connection);
  struct Case {
    const char* table;
    const char* column;
    TableWriter* dataset;
  };
  const Case cases[] = {
      {"", "VCM_ID", &open}, {"VIPCardMaster", "", &open}, {"VIPCardMaster", "VCM_ID", nullptr}};
  std::string message;
  for (const Case& c : cases) {
    try {
      AssignAutoSerialNo(c.table, c.column, c.dataset);
      ADD_FAILURE() << "no failure for '" << c.table << "', '" << c.column << "'";
    } catch (const vip::Error& error) {
      message = error.what();
    }
    EXPECT_TRUE(message.starts_with("Assertion failure (src/store/SerialNo.cpp, line ")) << message;
  }
  // The line named is the one that checks.
  const int line = std::stoi(message.substr(message.rfind(' ') + 1));
  std::ifstream source(std::string(VIP_SOURCE_DIR) + "/src/store/SerialNo.cpp");
  std::string text;
  for (int i = 0; i < line && std::getline(source, text); ++i) {
  }
  EXPECT_NE(text.find("assertionFailure(__LINE__)"), std::string::npos)
      << "line " << line << ": " << text;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM AutoSerialNo"), "0");
}

// Several processes draw numbers on one key at the same time, each on its
// own connection, from a store without the counter row: per record, in
// rows of their own transaction (a block of one) and in batches. Every
// number is handed out once, none is skipped, and the counter ends at the
// last: another client creating the counter row at the same moment, or a
// deadlock, makes a draw try again, whatever the mode.
TEST_P(SerialNoTest, ConcurrentProcessesNeverShareOrLoseANumber) {
  constexpr int kProcesses = 4;
  constexpr int kDraws = 40;
  struct Mode {
    const char* name;
    int block;  // 0: no transaction
    int rowsPerTransaction;
  };
  const Mode modes[] = {{"per record", 0, 1}, {"rows of their own", 1, 1}, {"batches", 10, 15}};
  m_connection.close();
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    exec("DELETE FROM VipCardMaster; DELETE FROM AutoSerialNo;");
    m_connection.close();
    const std::string out = scratchDir() + "/draws_" + GetParam().name + "_" + mode.name;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int status = 0;
        try {
          store::Connection connection;
          connection.setConnectionString(m_connectionString);
          TableWriter qryInsert = members(connection);
          std::ofstream file(out + "_" + std::to_string(p));
          store::Backend& backend = connection.backend();
          for (int i = 0; i < kDraws; ++i) {
            if (mode.block > 0 && i % mode.rowsPerTransaction == 0)
              backend.beginTransaction(mode.block);
            file << drawMember(qryInsert) << '\n';
            qryInsert.insert();
            if (mode.block > 0 &&
                (i % mode.rowsPerTransaction == mode.rowsPerTransaction - 1 || i == kDraws - 1))
              backend.commitTransaction();
          }
        } catch (const std::exception& error) {
          std::fprintf(stderr, "child %d: %s\n", p, error.what());
          status = 1;
        }
        ::_exit(status);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::multiset<int> numbers;
    for (int p = 0; p < kProcesses; ++p) {
      std::ifstream file(out + "_" + std::to_string(p));
      for (int n; file >> n;)
        numbers.insert(n);
    }
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kProcesses * kDraws));
    int expected = 1;
    for (int n : numbers)
      EXPECT_EQ(n, expected++);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VipCardMaster"), std::to_string(kProcesses * kDraws));
    EXPECT_EQ(scalar("SELECT ASN_NO FROM AutoSerialNo"), std::to_string(kProcesses * kDraws));
  }
}

// Near the top of the 32-bit range a block holds what is left: a batch
// bigger than that imports its rows until the counter has no number left,
// and then fails; the counter ends at the last number handed out.
TEST_P(SerialNoTest, BlocksNearTheTopHoldWhatTheCounterHasLeft) {
  struct Case {
    const char* what;
    const char* setup;
    int first;
  };
  const Case cases[] = {
      {"counter 7 below the top",
       "INSERT INTO AutoSerialNo(ASN_TYPE,ASN_NO) VALUES('VCM_ID_VIPCardMaster',2147483640)",
       2147483641},
      {"no counter, members 7 below the top",
       "INSERT INTO VipCardMaster(VCM_ID) VALUES(2147483640)", 2147483641},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM VipCardMaster; DELETE FROM AutoSerialNo;");
    exec(c.setup);
    store::Backend& backend = m_connection.backend();
    backend.beginTransaction(1000000);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(backend.allocate("VIPCardMaster", "VCM_ID"), c.first + i);
    EXPECT_THROW(backend.allocate("VIPCardMaster", "VCM_ID"), store::StoreError);
    backend.commitTransaction();
    EXPECT_EQ(scalar("SELECT ASN_NO FROM AutoSerialNo WHERE ASN_TYPE='VCM_ID_VIPCardMaster'"),
              "2147483647");
  }
  // A block that fits is drawn whole, and what it leaves goes back at the commit.
  exec("UPDATE AutoSerialNo SET ASN_NO=2147482000");
  store::Backend& backend = m_connection.backend();
  backend.beginTransaction(1000);
  EXPECT_EQ(backend.allocate("VIPCardMaster", "VCM_ID"), 2147482001);
  backend.commitTransaction();
  EXPECT_EQ(scalar("SELECT ASN_NO FROM AutoSerialNo"), "2147482001");
}

INSTANTIATE_TEST_SUITE_P(Stores, SerialNoTest, ::testing::ValuesIn(storeTargets()), targetName);

}  // namespace
}  // namespace vip::test
