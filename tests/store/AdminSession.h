#pragma once

#include <sql.h>

#include <string>

namespace vip::test {

// A minimal ODBC session for a test server's own statements (creating and
// dropping databases, setting a database read-only): none of the program's
// data layer is used, so a fault there cannot hide a server's trouble.
class AdminSession {
 public:
  explicit AdminSession(const std::string& odbc);
  ~AdminSession();
  AdminSession(const AdminSession&) = delete;
  AdminSession& operator=(const AdminSession&) = delete;

  bool connected() const { return m_connected; }
  // The driver's text of the last failure.
  const std::string& error() const { return m_error; }

  // Runs `sql`; on success `firstValue` holds the first column of the first
  // row ("" if none).
  bool run(const std::string& sql, std::string& firstValue);
  bool run(const std::string& sql);
  // Drops and creates the database `name`. A server refuses a CREATE
  // DATABASE that meets another test's at the same moment (PostgreSQL:
  // "source database is being accessed by other users"; Babelfish: "tuple
  // concurrently updated"); such a refusal passes, so this tries again.
  bool recreateDatabase(const std::string& name, const std::string& dropOptions = "");

 private:
  SQLHENV m_env = SQL_NULL_HENV;
  SQLHDBC m_dbc = SQL_NULL_HDBC;
  bool m_connected = false;
  std::string m_error;
};

}  // namespace vip::test
