#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

namespace vip::test {

// The two ways a Babelfish test server answers what the program asks of a
// SQL Server store.
enum class TdsFlavour {
  // Column descriptions mark identity, NOT NULL and read-only columns and
  // syscolumns.colstat marks identity, as SQL Server does (the server started
  // with SQLSERVER_ANSWERS=1): the program's SQL Server path runs as there.
  SqlServerAnswers,
  // Babelfish as venues run it: neither is marked.
  PlainBabelfish,
};

// A throw-away TDS / T-SQL server for the tests: Babelfish for PostgreSQL
// from the build in /opt/babelfish (or VIPIMPORT_TDS_PREFIX), started by the
// scripts beside the repository (../shared/tds-server/start.sh) in a
// temporary folder, on a free loopback port, in multi-db mode so that each
// test gets a database of its own.
//
// Under CTest one server of each flavour is shared by every test program
// (vip_tds_fixture starts them; VIP_SHARED_SERVERS names the folder of
// the file describing them). A program run by hand starts its own on first use and stops it
// when it exits. A machine without the build has no server: the tests that
// need one skip, saying why, also in CI, since a build is ~20 minutes that
// a fresh machine does not have.
class TdsServer {
 public:
  static TdsServer& instance(TdsFlavour flavour);
  // A server of this program's own, for tests that stop it.
  static TdsServer& isolated(TdsFlavour flavour);

  // For the fixture: both servers, outliving this program, described in
  // `describeIn`. Without a build nothing starts, and `failure` says why.
  static bool startDetached(const std::string& describeIn, std::string& failure);
  static bool stopDetached(const std::string& describedIn, std::string& failure);

  // Why there is no server here, "" when a build is present.
  static std::string buildMissing();

  bool running() const { return m_running; }
  const std::string& failure() const { return m_failure; }
  TdsFlavour flavour() const { return m_flavour; }
  int port() const { return m_port; }
  // "Babelfish 4.3.0 with SQL Server's answers at 127.0.0.1:PORT".
  std::string description() const;

  // Creates an empty database (dropping one of that name first) and returns
  // the program's connection string for it (Provider=SQLOLEDB). Fails the
  // test on error.
  std::string createDatabase(const std::string& name);
  // The program's connection strings: the SQLOLEDB form, and the ODBC form
  // (Provider=MSDASQL;Driver=FreeTDS;...).
  std::string connectionString(const std::string& database) const;
  std::string msdasqlConnectionString(const std::string& database) const;
  // As ODBC takes it, for the tests' own sessions.
  std::string odbcConnectionString(const std::string& database) const;
  // The same server seen from PostgreSQL's side (its own port), for what
  // T-SQL does not show: pg_stat_activity.
  std::string postgresConnectionString() const;

  // A further login, sysadmin like the first, whose sessions get no answers
  // SQL Server would give (no FMTONLY): a driver whose column descriptions
  // mark no identity column. Returns the program's connection string for
  // `database` as that login; fails the test on error.
  std::string loginWithoutAnswers(const std::string& database);

  // Stops the server (fast shutdown: its clients are cut off), and starts
  // it again on the same cluster and port; restart() returns false with
  // failure() set.
  void stop();
  bool restart();

  TdsServer(const TdsServer&) = delete;
  TdsServer& operator=(const TdsServer&) = delete;

 private:
  enum class Lifetime { WithProgram, Detached };
  TdsServer(TdsFlavour flavour, Lifetime lifetime);
  // Attaches to a server another program started.
  TdsServer(TdsFlavour flavour, const std::string& root);
  ~TdsServer();

  bool start();
  bool readEnvironment();
  bool answerAsSqlServer();
  bool waitUntilReady();

  TdsFlavour m_flavour;
  Lifetime m_lifetime = Lifetime::WithProgram;
  std::string m_root;  // the folder start.sh made the cluster in
  std::string m_user;
  std::string m_password;
  std::string m_version;
  std::string m_failure;
  int m_port = 0;
  int m_pgPort = 0;
  bool m_running = false;
  bool m_attached = false;  // someone else's server: never stopped here
  pid_t m_owner = -1;
};

const char* flavourName(TdsFlavour flavour);

}  // namespace vip::test

// Opens a test that needs the TDS server of `flavour`: without one (no
// Babelfish build on this machine) the test is skipped with the reason, in
// CI as well; a build whose server does not start fails the test.
#define VIP_REQUIRE_TDS(flavour)                                                       \
  do {                                                                                 \
    if (const std::string vipMissing_ = ::vip::test::TdsServer::buildMissing();        \
        !vipMissing_.empty()) {                                                        \
      GTEST_SKIP() << "SQL Server tests skipped: " << vipMissing_;                     \
    }                                                                                  \
    auto& vipTds_ = ::vip::test::TdsServer::instance(flavour);                         \
    if (!vipTds_.running()) FAIL() << "TDS test server failed: " << vipTds_.failure(); \
  } while (false)
