#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/Backend.h"
#include "store/ConnectionString.h"
#include "store/StoreError.h"
#include "store/Value.h"
#include "store/odbc/OdbcConnection.h"

namespace vip::store {

// What one ODBC column description says, as the driver gives it.
struct OdbcColumn {
  std::string name;
  std::string typeName;  // SQL_DESC_TYPE_NAME: "varchar", "nvarchar", "int4", ...
  int sqlType = 0;       // SQL_VARCHAR, SQL_WVARCHAR, SQL_INTEGER, ...
  long long size = 0;    // column size: characters, digits
  int scale = 0;
  bool autoIncrement = false;
  bool readOnly = false;
  bool nullable = true;
};

// What a dialect may ask of the connection it serves.
class OdbcSession {
 public:
  virtual ~OdbcSession() = default;
  // A statement of the data layer's own, with text parameters; its rows.
  virtual ResultSet run(const std::string& sql, const std::vector<Value>& parameters) = 0;
  // A statement that returns no rows.
  virtual void execute(const std::string& sql) = 0;
  // The rows a statement with parameters changed.
  virtual std::int64_t changedRows(const std::string& sql,
                                   const std::vector<Value>& parameters) = 0;
  // A batch run in one call, its first result read and the rest drained.
  virtual ResultSet runBatch(const std::string& sql) = 0;
  virtual TableColumns describeTable(const std::string& table) = 0;
  virtual OdbcConnection& connection() = 0;
};

// A transaction on a session, in the dialect's way of taking one; rolled
// back unless committed.
class OdbcTransaction {
 public:
  virtual ~OdbcTransaction() = default;
  virtual void commit() = 0;
};

// The differences between the stores reached through ODBC, one subclass per
// engine: how a driver's columns read as the data layer's kinds, the
// statements the layer writes itself, how an insert's number comes back,
// the identity test, the counter draw and how a transaction is taken.
class OdbcDialect {
 public:
  // From SQL_DBMS_NAME: "Microsoft SQL Server" or "PostgreSQL"; anything
  // else is served by the plain ODBC statements.
  static std::unique_ptr<OdbcDialect> forDbms(std::string_view dbmsName);
  static std::unique_ptr<OdbcDialect> forEngine(Engine engine);
  virtual ~OdbcDialect() = default;

  virtual Engine engine() const = 0;

  // Kind, declared length and its unit, writable, identity.
  FieldDef field(const OdbcColumn& column) const;
  // What the driver's description cannot tell, from the store's catalogue.
  virtual void refineColumns(OdbcSession& session, const std::string& table,
                             std::vector<FieldDef>& fields) const;

  // The empty result that describes a table's columns.
  virtual std::string selectEmpty(const std::string& table) const = 0;
  // An INSERT of these columns; where the table has an identity column,
  // the statement also gives back the number the store assigned.
  virtual std::string insert(const std::string& table, const std::vector<const FieldDef*>& columns,
                             const FieldDef* identity) const = 0;
  // Whether insert() gives the number back.
  virtual bool returnsIdentity() const = 0;
  // Whether a text may hold the character U+0000.
  virtual bool textHoldsNul() const { return true; }
  // After a rolled-back transaction: puts back what it drew from the
  // column's identity sequence, where the store's numbers do not roll back
  // with it and no other client drew since (`drawn` numbers, `first` to
  // `last`).
  virtual void restoreIdentity(OdbcSession& session, const std::string& table,
                               const std::string& column, std::int64_t first, std::int64_t last,
                               std::int64_t drawn) const {
    (void)session, (void)table, (void)column, (void)first, (void)last, (void)drawn;
  }

  // The identity test: does the store number this column itself?
  virtual bool isIdentity(OdbcSession& session, const std::string& table,
                          const std::string& column) const;

  virtual std::unique_ptr<OdbcTransaction> begin(OdbcSession& session) const = 0;
  virtual std::string tableExists() const;

  // What the store says about itself once connected: SQL Server whether it
  // is Babelfish, PostgreSQL whether its sessions may write. Throws
  // StoreError for a store the program cannot use.
  virtual void inspect(OdbcSession& session) { (void)session; }

  // ---- The counter table AutoSerialNo. The statements run in the caller's
  // transaction; the draw itself (drawBlock in OdbcAllocation.cpp) is the
  // same on every store.
  // The per-record draw where the store has a batch of its own for it (SQL
  // Server: the six-line allocation batch as written, whose begin and
  // commit nest inside an open transaction); nothing: a block of one.
  virtual std::optional<std::int32_t> drawOne(OdbcSession& session, const std::string& table,
                                              const std::string& column) const;
  // After drawOne failed outside a transaction: what the batch left open.
  virtual void afterFailedDrawOne(OdbcSession& session) const { (void)session; }
  // Raises the counter by `size` where it still holds that many numbers:
  // its new value; nothing when no row changed (no counter yet, or too few
  // numbers left). The row stays locked to the end of the transaction.
  virtual std::optional<std::int64_t> bumpCounter(OdbcSession& session, const std::string& key,
                                                  int size) const;
  // Whether bumpCounter is a single statement, atomic without a transaction.
  virtual bool bumpsInOneStatement() const { return false; }
  // The counter's value, its row locked to the end of the transaction
  // (where the store can, also the place of a row not there yet); nothing
  // without a counter row.
  virtual std::optional<std::int64_t> lockCounter(OdbcSession& session,
                                                  const std::string& key) const;
  void setCounter(OdbcSession& session, const std::string& key, std::int64_t value) const;
  void createCounter(OdbcSession& session, const std::string& key, std::int64_t value) const;
  // The column's greatest value, 0 for an empty table.
  std::int64_t greatestNumber(OdbcSession& session, const std::string& table,
                              const std::string& column) const;
  // Whether a draw that failed so may be tried again: another client got in
  // the way (a deadlock or serialization failure, the counter row created by
  // someone else at the same moment).
  virtual bool retryable(const StoreError& error) const;
  // Whether a write that failed so says the store cannot be written at all
  // (no right to write, a read-only database, a full disk or log): every
  // record after it would fail alike.
  virtual bool unwritable(const StoreError& error) const;
  // The name of the counter table as statements the layer writes name it.
  virtual std::string counterTable() const { return "AutoSerialNo"; }

  // ---- One operation inside the caller's transaction: the statements of a
  // savepoint around it ("" for none), and undoing it after a failure.
  virtual std::string savepoint() const { return "SAVEPOINT vip_op"; }
  virtual std::string releaseSavepoint() const { return "RELEASE SAVEPOINT vip_op"; }
  // Undoes a failed operation; false when the store has ended the whole
  // transaction itself. Throws StoreError where it cannot even ask.
  virtual bool undoOperation(OdbcSession& session) const;
  // Whether inserts may wait in a fast batch and go as one statement per
  // table: insertFromArrays(), with one array parameter per column.
  virtual bool supportsFastBatches() const { return false; }
  virtual std::string insertFromArrays(const std::string& table,
                                       const std::vector<const FieldDef*>& columns) const {
    (void)table;
    (void)columns;
    return {};
  }
  // Keys the connection needs beyond the operator's string ("" for none):
  // the connection is made again with them once the engine is known.
  virtual std::string connectionKeys(const ConnectionString& settings) const {
    (void)settings;
    return {};
  }

  // A table or column name the program passes, as it appears in statements
  // the layer builds: letter case folds as the store folds unquoted names.
  // Throws StoreError for a name that is not a plain identifier (a table
  // may carry its schema).
  static std::string tableName(const std::string& table);
  static std::string columnName(const std::string& column);

 protected:
  // Whether the store counts a character column's length in characters
  // (rather than SQL Server's bytes and UTF-16 units).
  virtual bool countsCharacters() const { return false; }
  // A name as found in the store, quoted for a statement.
  virtual std::string quoteName(std::string_view name) const;
};

}  // namespace vip::store
