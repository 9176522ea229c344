/*
 * Holds a bare ODBC connection for test setup. The constructor allocates an environment and a
 * connection handle and connects once, keeping the driver's diagnostics on failure; the destructor
 * disconnects and frees both, connection first. Each run call allocates its own statement handle,
 * executes directly and frees the handle before returning, so no statement state carries from one
 * call to the next.
 */
#include "AdminSession.h"

#include <sqlext.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vip::test {

namespace {

// Reads diagnostic records from 1 upward until SQLGetDiagRec stops succeeding, joining their
// messages with single spaces. SQLSTATE and native codes are read but dropped.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string all;
  SQLCHAR state[6] = {};
  SQLCHAR message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1; SQL_SUCCEEDED(
           SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length));
       ++i) {
    if (!all.empty()) all += " ";
    all += reinterpret_cast<const char*>(message);
  }
  return all;
}

// ODBC takes a non-const SQLCHAR pointer, and SQL_NTS relies on the terminating zero appended
// here.
std::vector<SQLCHAR> textOf(const std::string& text) {
  std::vector<SQLCHAR> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

}  // namespace

AdminSession::AdminSession(const std::string& odbc) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
  // ODBC needs the version attribute set on the environment before a connection handle is
  // allocated from it.
  SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
  // A five-second login timeout lets an unreachable server fail the constructor quickly.
  SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
  std::vector<SQLCHAR> text = textOf(odbc);
  const SQLRETURN rc = SQLDriverConnect(m_dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  m_connected = SQL_SUCCEEDED(rc);
  if (!m_connected) m_error = diagnostics(SQL_HANDLE_DBC, m_dbc);
}

AdminSession::~AdminSession() {
  if (m_connected) SQLDisconnect(m_dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

bool AdminSession::run(const std::string& sql) {
  std::string ignored;
  return run(sql, ignored);
}

bool AdminSession::recreateDatabase(const std::string& name, const std::string& dropOptions) {
  constexpr int kAttempts = 8;
  // Drop and create are both repeated on each attempt. Attempt k waits 150*k ms, so seven waits
  // add up to 4200 ms before the eighth and last try.
  for (int attempt = 1;; ++attempt) {
    if (run("DROP DATABASE IF EXISTS " + name + dropOptions) && run("CREATE DATABASE " + name))
      return true;
    if (attempt == kAttempts) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150 * attempt));
  }
}

bool AdminSession::run(const std::string& sql, std::string& firstValue) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
  std::vector<SQLCHAR> text = textOf(sql);
  const SQLRETURN rc = SQLExecDirect(stmt, text.data(), SQL_NTS);
  // SQL_NO_DATA, which SQLExecDirect can return for a statement that touches no rows, counts as
  // success.
  const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  firstValue.clear();
  if (!ok) {
    m_error = diagnostics(SQL_HANDLE_STMT, stmt);
  } else {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    // Only the first column of the first row is read, as text. A negative indicator means NULL and
    // leaves firstValue empty, and the 2048-byte buffer bounds the value's length.
    if (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
      char buffer[2048] = {};
      SQLLEN indicator = 0;
      if (SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator)) &&
          indicator >= 0) {
        firstValue = buffer;
      }
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return ok;
}

}  // namespace vip::test
