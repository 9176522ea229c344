/*
 * Wraps the SQLite C API for the store. checkSqlite turns any result code other than OK, ROW or
 * DONE into a StoreError whose kind comes from the primary code; preparing, binding and stepping
 * all report through it. SqliteStatement owns one prepared statement on a borrowed connection:
 * callers bind values, step through rows, read columns through decode, then reset it for reuse.
 * SqliteTransaction steps a begin statement when built and a commit statement in commit. If commit
 * never completes, its destructor rolls back, and the connection closer also rolls back before
 * closing.
 */
#include "store/sqlite/SqliteStatement.h"

#include <sqlite3.h>

#include <limits>
#include <type_traits>
#include <variant>

#include "store/StoreError.h"

namespace vip::store {

namespace {

StoreError::Kind kindOf(int rc) {
  // Masking with 0xff reduces an extended code to its primary one, so every extended I/O error
  // code still maps to StorageFailed.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreError::Kind::Retryable;
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
      return StoreError::Kind::StorageFailed;
    default:
      return StoreError::Kind::General;
  }
}

}  // namespace

void checkSqlite(sqlite3* db, int rc) {
  // ROW and DONE are step's normal outcomes, so a raw step code can be passed in and throws only
  // on a real failure.
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  // The connection's own code is the extended one even where the call gave
  // the primary code alone.
  const int code = db != nullptr && (sqlite3_extended_errcode(db) & 0xff) == (rc & 0xff)
                       ? sqlite3_extended_errcode(db)
                       : rc;
  // With a connection, its last message describes the failed call; without one, only the code's
  // generic text is available.
  const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw StoreError(message, kindOf(code), StoreError::EngineCode{code, {}});
}

void SqliteCloser::operator()(sqlite3* db) const noexcept {
  // An open transaction is rolled back first so closing does not leave it pending;
  // sqlite3_close_v2 accepts a null handle.
  rollbackIfOpen(db);
  sqlite3_close_v2(db);
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : m_db(db) {
  // sqlite3_prepare_v3 takes the length as an int, so longer text could not be passed whole.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw StoreError("statement too long");
  // Only the first statement in sql is compiled, because the tail pointer is discarded; PERSISTENT
  // tells SQLite the statement will be kept and reused.
  checkSqlite(m_db, sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                                       SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr));
  // Text holding only whitespace or comments prepares with OK but yields no statement; refusing it
  // keeps m_stmt non-null for every other method.
  if (!m_stmt) throw StoreError("empty statement");
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(m_stmt);
}

void SqliteStatement::bindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string_view only needs to live through
  // this call.
  checkSqlite(m_db, sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8));
}

void SqliteStatement::bind(int index, const Value& value) {
  // A kind of value without its binding here does not compile.
  const int rc = std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return sqlite3_bind_null(m_stmt, index);
        } else if constexpr (std::is_same_v<T, std::string>) {
          // The value outlives the step (bind's contract): SQLite need not copy it.
          return sqlite3_bind_text64(m_stmt, index, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return sqlite3_bind_int64(m_stmt, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(m_stmt, index, v);
        } else if constexpr (std::is_same_v<T, Decimal4>) {
          // Whole amounts stay exact integers; others are the nearest double.
          if (v.units % 10000 == 0) return sqlite3_bind_int64(m_stmt, index, v.units / 10000);
          return sqlite3_bind_double(m_stmt, index, static_cast<double>(v.units) / 10000.0);
        } else if constexpr (std::is_same_v<T, vip::DateTime>) {
          const std::string iso = vip::isoText(v);
          // iso is destroyed when the lambda returns, so it must be copied.
          return sqlite3_bind_text64(m_stmt, index, iso.data(), iso.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else {
          static_assert(std::is_same_v<T, bool>, "every kind of value has its binding");
          // Booleans are stored as 0 or 1; decode turns them back into bool only when asked for
          // FieldKind::Boolean.
          return sqlite3_bind_int(m_stmt, index, v ? 1 : 0);
        }
      },
      value);
  // A bad parameter index or an oversized value surfaces here as a StoreError.
  checkSqlite(m_db, rc);
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  checkSqlite(m_db, rc);
  return false;
}

void SqliteStatement::reset() noexcept {
  sqlite3_reset(m_stmt);
  // Clearing the bindings means the next use starts with every parameter NULL rather than with
  // stale values.
  sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const {
  return sqlite3_column_count(m_stmt);
}

std::string SqliteStatement::columnName(int index) const {
  const char* name = sqlite3_column_name(m_stmt, index);
  // Null comes back for an out-of-range index, which is returned as an empty name.
  return name ? name : "";
}

std::string SqliteStatement::columnDeclType(int index) const {
  // Expression columns have no declared type and give an empty string.
  const char* type = sqlite3_column_decltype(m_stmt, index);
  return type ? type : "";
}

Value SqliteStatement::decode(sqlite3_stmt* stmt, int index, FieldKind kind) {
  // The switch uses the value's storage type in the current row, not the column's declared type.
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER: {
      const std::int64_t number = sqlite3_column_int64(stmt, index);
      // Example: a stored 5 read as Boolean becomes true; read as any other kind, it stays 5.
      if (kind == FieldKind::Boolean) return number != 0;
      return number;
    }
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, index);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      // The byte count is read after the pointer, so it measures the bytes as returned. TEXT comes
      // back unconverted, and a zero-length value gives a null pointer, which becomes an empty
      // string.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, index));
      const int size = sqlite3_column_bytes(stmt, index);
      return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
    }
    default:
      // SQLITE_NULL becomes monostate.
      return std::monostate{};
  }
}

Value SqliteStatement::column(int index, FieldKind kind) const {
  return decode(m_stmt, index, kind);
}

SqliteTransaction::SqliteTransaction(sqlite3* db, SqliteStatement& begin, SqliteStatement& commit)
    : m_db(db), m_commit(commit) {
  StatementUse use(begin);
  // If begin fails, the constructor throws and the destructor never runs, so no rollback is
  // attempted.
  use->step();
}

SqliteTransaction::~SqliteTransaction() {
  // Because rollbackIfOpen checks autocommit, nothing happens if the engine has already ended the
  // transaction.
  if (!m_done) rollbackIfOpen(m_db);
}

void SqliteTransaction::commit() {
  StatementUse use(m_commit);
  use->step();
  // This is set only after the commit step returns, so a commit that throws still leads to a
  // rollback.
  m_done = true;
}

void rollbackIfOpen(sqlite3* db) noexcept {
  // Nonzero autocommit means no transaction is open; any failure of ROLLBACK is ignored to keep
  // this noexcept.
  if (db && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Embedded quotes are doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace vip::store
