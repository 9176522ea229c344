/*
 * Creates and serves the throwaway stores that the import tests write to: a database on a
 * PostgreSQL or TDS server, or a SQLite file in its own temporary folder. create picks the backing
 * from the engine, and createSchema then builds the member tables from one column list shaped by
 * SchemaOptions. exec, rows and scalar each open a fresh connection from the kept connection
 * string, so tests can call them between or during imports and compare plain text such as "99".
 * The destructor removes a store only when it is file-backed, together with its folder.
 */
#include "import/TestStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <variant>

#include "store/Connection.h"
#include "store/FieldConvert.h"
#include "store/PgServer.h"
#include "store/Query.h"

namespace vip::test {

namespace fs = std::filesystem;

namespace {

struct Column {
  std::string table, name, type;
};

// Column type for an auto-numbered member key. SQLite, and any engine the switch does not return
// for, gets AUTOINCREMENT.
std::string identityKey(StoreEngine engine) {
  switch (engine) {
    case StoreEngine::Postgres:
      return "serial PRIMARY KEY";
    case StoreEngine::SqlServer:
    case StoreEngine::Babelfish:
      return "int IDENTITY(1,1) PRIMARY KEY";
    case StoreEngine::Sqlite:
      break;
  }
  return "INTEGER PRIMARY KEY AUTOINCREMENT";
}

// Every column of every table, each tagged with its table name. PostgreSQL gets varchar for
// nvarchar and timestamp for datetime. The member key is store-numbered only when identityMemberId
// is set.
std::vector<Column> plainColumns(const SchemaOptions& options, StoreEngine engine) {
  const bool pg = engine == StoreEngine::Postgres;
  const std::string nvarchar = pg ? "varchar" : "nvarchar";
  const std::string memberId = options.identityMemberId ? identityKey(engine) : "int PRIMARY KEY";
  return {
      {"VipCardType", "VCT_No", "varchar(10) NOT NULL UNIQUE"},
      {"VipCardType", "VCT_Name", "varchar(" + std::to_string(options.categoryNameLength) + ")"},
      {"VipCardType", "VCT_BaoFangPriceID", "int"},
      {"VipCardType", "VCT_JiuBaPriceID", "int"},
      {"VipCardType", "VCT_ChaoShiPriceID", "int"},
      {"VipCardMaster", "VCM_ID", memberId},
      {"VipCardMaster", "VCT_No", "varchar(10)"},
      {"VipCardMaster", "VCM_CardID", "varchar(50)"},
      {"VipCardMaster", "VCM_CardNo", "varchar(50)"},
      {"VipCardMaster", "VCM_GuestName", nvarchar + "(50)"},
      {"VipCardMaster", "VCM_Sex", "char(1)"},
      {"VipCardMaster", "VCM_MobileNo", "varchar(20)"},
      {"VipCardMaster", "VCM_CreateDate", "varchar(10)"},
      {"VipCardMaster", "VCM_EndDate", "varchar(10)"},
      {"VipCardMaster", "VCM_Balance", "varchar(20)"},
      {"VipCardMaster", "VCM_BalancePayed", "varchar(20)"},
      {"VipCardMaster", "VCM_BalanceFree", "varchar(20)"},
      {"VipCardMaster", "VCM_BalanceE", "varchar(100)"},
      {"VIPCardDetail", "VCD_ID", "int PRIMARY KEY"},
      {"VIPCardDetail", "VCM_ID", "varchar(20)"},
      {"VIPCardDetail", "VCD_Flag", "char(1)"},
      {"VIPCardDetail", "VCD_SysDate", "varchar(10)"},
      {"VIPCardDetail", "VCD_DateTime", pg ? "timestamp" : "datetime"},
      {"VIPCardDetail", "VCD_Descript", nvarchar + "(50)"},
      {"VIPCardDetail", "VCD_CRMoney", "float"},
      {"VIPCardDetail", "VCD_Balance", "float"},
      {"VIPCardDetail", "VCD_ClerkName", nvarchar + "(20)"},
      {"VIPCardDetail", "VCD_KaZengBalance", "float"},
      {"VIPCardDetail", "VCD_KaZengBeginDate", "varchar(10)"},
      {"VIPCardDetail", "VCD_KaZengEndDate", "varchar(10)"},
      {"AutoSerialNo", "ASN_TYPE", "varchar(50) PRIMARY KEY"},
      {"AutoSerialNo", "ASN_NO", "int"},
      {"Qx_SysPara", "SP_Name", nvarchar + "(50) PRIMARY KEY"},
      {"Qx_SysPara", "SP_Value", nvarchar + "(100)"},
  };
}

// Null is rendered as "<null>", so a missing value never compares equal to an empty string.
std::string valueText(const store::Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return "<null>";
  return store::valueToText(value, defaultFormatSettings());
}

std::string lowerCase(std::string text) {
  // The cast to unsigned char keeps bytes above 127 out of tolower's undefined negative range.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

const char* engineLabel(StoreEngine engine) {
  switch (engine) {
    case StoreEngine::Postgres:
      return "Postgres";
    case StoreEngine::SqlServer:
      return "SqlServer";
    case StoreEngine::Babelfish:
      return "Babelfish";
    case StoreEngine::Sqlite:
      break;
  }
  return "Sqlite";
}

std::string engineParamName(const ::testing::TestParamInfo<StoreEngine>& info) {
  return engineLabel(info.param);
}

TestStore::TestStore(StoreEngine engine, std::string connectionString, std::string path)
    : m_engine(engine), m_connectionString(std::move(connectionString)), m_path(std::move(path)) {}

TestStore::~TestStore() {
  // Server databases have an empty path and are left alone. A SQLite store takes its whole mkdtemp
  // folder with it.
  if (!m_path.empty()) fs::remove_all(fs::path(m_path).parent_path());
}

std::unique_ptr<TestStore> TestStore::create(StoreEngine engine, const std::string& name,
                                             PgServer* server) {
  if (engine == StoreEngine::Postgres) {
    // Tests that stop or restart a server pass their own isolated one. All others share the
    // default instance.
    PgServer& host = server != nullptr ? *server : PgServer::instance();
    const std::string connection = host.createDatabase(lowerCase(name));
    return std::unique_ptr<TestStore>(new TestStore(engine, connection, {}));
  }
  // SQL Server and Babelfish stores are made by the TdsServer overload, which picks the engine
  // back from the server's flavour.
  if (speaksTds(engine)) return create(TdsServer::instance(tdsFlavour(engine)), name);
  char folder[] = "/tmp/vipimport-store-XXXXXX";
  if (mkdtemp(folder) == nullptr) ADD_FAILURE() << "cannot create a temporary folder";
  // For example, name "full" gives /tmp/vipimport-store-<random>/full.db, and this path is kept
  // for the destructor and for path().
  const std::string path = std::string(folder) + "/" + name + ".db";
  return std::unique_ptr<TestStore>(
      new TestStore(engine, "Provider=SQLite;Data Source=" + path, path));
}

std::unique_ptr<TestStore> TestStore::create(TdsServer& server, const std::string& name) {
  const StoreEngine engine = server.flavour() == TdsFlavour::SqlServerAnswers
                                 ? StoreEngine::SqlServer
                                 : StoreEngine::Babelfish;
  const std::string connection = server.createDatabase(lowerCase(name));
  return std::unique_ptr<TestStore>(new TestStore(engine, connection, {}));
}

// Tables are created in a fixed order, each as one CREATE TABLE statement, and all of them are
// sent through exec in a single script.
void TestStore::createSchema(const SchemaOptions& options) {
  std::string script;
  for (const char* table :
       {"VipCardType", "VipCardMaster", "VIPCardDetail", "AutoSerialNo", "Qx_SysPara"}) {
    // Qx_SysPara is left out unless businessDateTable is set.
    if (!options.businessDateTable && std::string(table) == "Qx_SysPara") continue;
    std::string columns;
    for (const Column& column : plainColumns(options, m_engine)) {
      if (column.table != table) continue;
      const std::string qualified = column.table + "." + column.name;
      // omit and retype both match columns as "Table.Column", for example "VipCardMaster.VCM_Sex".
      if (std::find(options.omit.begin(), options.omit.end(), qualified) != options.omit.end())
        continue;
      std::string type = column.type;
      for (const auto& [name, replacement] : options.retype) {
        // When several retype entries name the same column, the last one wins.
        if (name == qualified) type = replacement;
      }
      columns += (columns.empty() ? "" : ", ") + column.name + " " + type;
    }
    script += std::string("CREATE TABLE ") + table + "(" + columns + ");";
  }
  exec(script);
}

void TestStore::exec(const std::string& script) {
  // The empty file is created before connecting, so a SQLite store exists even before its first
  // statement.
  if (!m_path.empty() && !fs::exists(m_path)) std::ofstream(m_path).close();  // an empty database
  store::Connection connection;
  connection.setConnectionString(m_connectionString);
  std::size_t start = 0;
  while (start < script.size()) {
    // The script is split at every ';', even one inside a quoted string. Statements holding their
    // own ';' therefore have to bypass exec.
    std::size_t end = script.find(';', start);
    if (end == std::string::npos) end = script.size();
    const std::string statement = script.substr(start, end - start);
    // Pieces made only of spaces and newlines are skipped, such as the empty tail after a final
    // ';'.
    if (statement.find_first_not_of(" \n") != std::string::npos) {
      connection.backend().executeScript(statement);
    }
    start = end + 1;
  }
  connection.close();
}

// Runs on its own short-lived connection, and every value comes back as text through valueText.
std::vector<std::vector<std::string>> TestStore::rows(const std::string& select) {
  store::Connection connection;
  connection.setConnectionString(m_connectionString);
  const store::ResultSet result = connection.backend().query(store::Statement::text(select));
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : result.rows) {
    std::vector<std::string> texts;
    for (const store::Value& value : row)
      texts.push_back(valueText(value));
    rows.push_back(std::move(texts));
  }
  connection.close();
  return rows;
}

std::string TestStore::scalar(const std::string& select) {
  const auto result = rows(select);
  // An empty result gives "<no row>" rather than throwing, so an assertion on it fails with a
  // readable value.
  if (result.empty() || result.front().empty()) return "<no row>";
  return result.front().front();
}

}  // namespace vip::test

namespace vip::test {

// Polls the member count every 10 ms for up to 60 seconds, and stops early once stillRunning
// returns false. Reaching the deadline or stopping early returns silently, so the caller must
// check the count itself.
void TestStore::waitForMembers(int count, const std::function<bool()>& stillRunning) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && stillRunning()) {
    try {
      // "<no row>" or a failed query throws here; the catch below turns that into another try.
      if (std::stoi(scalar("SELECT count(*) FROM VipCardMaster")) >= count) return;
    } catch (const std::exception&) {
      // The writer holds the store this moment; look again.
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace vip::test
