#pragma once

#include "store/NumberBlocks.h"
#include "store/odbc/OdbcDialect.h"

namespace vip::store {

// Microsoft SQL Server through FreeTDS (or Microsoft's driver): the
// program's statements are sent as written for it. Babelfish for
// PostgreSQL, which speaks T-SQL as SQL Server, is told apart at connect
// (@@VERSION) where it answers otherwise.
class SqlServerDialect final : public OdbcDialect {
 public:
  Engine engine() const override { return Engine::SqlServer; }
  void inspect(OdbcSession& session) override;
  void refineColumns(OdbcSession& session, const std::string& table,
                     std::vector<FieldDef>& fields) const override;
  std::string selectEmpty(const std::string& table) const override;
  std::string insert(const std::string& table, const std::vector<const FieldDef*>& columns,
                     const FieldDef* identity) const override;
  bool returnsIdentity() const override { return true; }
  bool isIdentity(OdbcSession& session, const std::string& table,
                  const std::string& column) const override;
  std::optional<std::int32_t> drawOne(OdbcSession& session, const std::string& table,
                                      const std::string& column) const override;
  void afterFailedDrawOne(OdbcSession& session) const override;
  std::optional<std::int64_t> bumpCounter(OdbcSession& session, const std::string& key,
                                          int size) const override;
  std::optional<std::int64_t> lockCounter(OdbcSession& session,
                                          const std::string& key) const override;
  bool retryable(const StoreError& error) const override;
  bool unwritable(const StoreError& error) const override;
  std::unique_ptr<OdbcTransaction> begin(OdbcSession& session) const override;
  // Babelfish undoes a failed statement by itself; a SAVE TRAN there is a
  // subtransaction that holds a lock entry until the commit, so a long
  // batch would run out of them.
  std::string savepoint() const override { return m_babelfish ? "" : "SAVE TRAN vip_op"; }
  // SQL Server keeps a savepoint until the transaction ends.
  std::string releaseSavepoint() const override { return {}; }
  bool undoOperation(OdbcSession& session) const override;

  bool babelfish() const { return m_babelfish; }

 protected:
  std::string quoteName(std::string_view name) const override;

 private:
  bool m_babelfish = false;
};

// PostgreSQL through psqlodbc.
class PostgresDialect final : public OdbcDialect {
 public:
  Engine engine() const override { return Engine::Postgres; }
  void inspect(OdbcSession& session) override;
  void refineColumns(OdbcSession& session, const std::string& table,
                     std::vector<FieldDef>& fields) const override;
  std::string selectEmpty(const std::string& table) const override;
  std::string insert(const std::string& table, const std::vector<const FieldDef*>& columns,
                     const FieldDef* identity) const override;
  bool returnsIdentity() const override { return true; }
  bool textHoldsNul() const override { return false; }
  std::optional<std::int64_t> bumpCounter(OdbcSession& session, const std::string& key,
                                          int size) const override;
  bool bumpsInOneStatement() const override { return true; }
  std::optional<std::int64_t> lockCounter(OdbcSession& session,
                                          const std::string& key) const override;
  bool retryable(const StoreError& error) const override;
  std::unique_ptr<OdbcTransaction> begin(OdbcSession& session) const override;
  std::string tableExists() const override;
  bool supportsFastBatches() const override { return true; }
  std::string insertFromArrays(const std::string& table,
                               const std::vector<const FieldDef*>& columns) const override;
  void restoreIdentity(OdbcSession& session, const std::string& table, const std::string& column,
                       std::int64_t first, std::int64_t last, std::int64_t drawn) const override;
  std::string connectionKeys(const ConnectionString& settings) const override;
  std::string counterTable() const override { return "autoserialno"; }

 protected:
  bool countsCharacters() const override { return true; }
};

// Any other ODBC store: plain SQL, no number read back from an insert.
class GenericDialect final : public OdbcDialect {
 public:
  Engine engine() const override { return Engine::OtherOdbc; }
  std::string selectEmpty(const std::string& table) const override;
  std::string insert(const std::string& table, const std::vector<const FieldDef*>& columns,
                     const FieldDef* identity) const override;
  bool returnsIdentity() const override { return false; }
  std::unique_ptr<OdbcTransaction> begin(OdbcSession& session) const override;
};

// The driver's own transactions: autocommit off for the transaction's life.
std::unique_ptr<OdbcTransaction> driverTransaction(OdbcConnection& connection);

// The counter's number from a result: the ASN_NO column, found without
// regard to letter case, as a 32-bit integer.
std::int32_t counterNumber(const ResultSet& result);

// A block of up to `size` numbers of the counter for the column, inside the
// caller's transaction: raised where the counter holds them, created at the
// column's greatest value where it is missing, never past 2147483647.
NumberBlock drawBlock(OdbcSession& session, const OdbcDialect& dialect, const std::string& table,
                      const std::string& column, int size);

// One number, outside a transaction: the store's own batch where it has
// one, otherwise a block of one in a transaction of its own.
std::int32_t drawOutsideTransaction(OdbcSession& session, const OdbcDialect& dialect,
                                    const std::string& table, const std::string& column);

}  // namespace vip::store
