#include "store/odbc/OdbcBackend.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <optional>

#include "common/AsciiCase.h"
#include "store/AllocationRetry.h"
#include "store/InsertCache.h"
#include "store/NumberBlocks.h"
#include "store/Numbering.h"
#include "store/OdbcConnectionString.h"
#include "store/StoreError.h"
#include "store/odbc/OdbcConnection.h"
#include "store/odbc/OdbcDialects.h"
#include "store/odbc/OdbcResult.h"
#include "store/odbc/OdbcStatement.h"
#include "store/odbc/PostgresArrays.h"

namespace vip::store {

namespace {

// Statements of a schema script: split at semicolons outside quotes and
// comments, and at lines holding only GO (T-SQL's batch separator).
std::vector<std::string> splitScript(const std::string& sql) {
  std::vector<std::string> statements;
  std::string current;
  const auto flush = [&] {
    const bool blank = std::all_of(current.begin(), current.end(),
                                   [](unsigned char c) { return std::isspace(c) != 0; });
    if (!blank) statements.push_back(current);
    current.clear();
  };
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '[') {
      quote = c == '[' ? ']' : c;
      current += c;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n')
        ++i;
      current += '\n';
    } else if (c == ';') {
      flush();
    } else if ((i == 0 || sql[i - 1] == '\n') && (c == 'G' || c == 'g')) {
      std::size_t end = sql.find('\n', i);
      if (end == std::string::npos) end = sql.size();
      const std::string line = toLowerAscii(sql.substr(i, end - i));
      if (line.find_first_not_of(" \t\r", 2) == std::string::npos && line.rfind("go", 0) == 0) {
        flush();
        i = end;
      } else {
        current += c;
      }
    } else {
      current += c;
    }
  }
  flush();
  return statements;
}

// The kinds a record's columns are sent as, for the SQL types of NULLs.
std::vector<FieldKind> kindsOf(const std::vector<const FieldDef*>& columns) {
  std::vector<FieldKind> kinds;
  kinds.reserve(columns.size());
  for (const FieldDef* column : columns)
    kinds.push_back(column->kind);
  return kinds;
}

// A store that cannot hold U+0000 in a text would cut the text there
// without a word (PostgreSQL): the record is refused instead.
void requireNoNul(const std::vector<const FieldDef*>& columns, const std::vector<Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto* text = std::get_if<std::string>(&values[i]);
    if (text != nullptr && text->find('\0') != std::string::npos) {
      throw StoreError("Field '" + columns[i]->name +
                       "' cannot hold the character U+0000 that its text contains");
    }
  }
}

// A write the store refuses as a whole (no right to write, a read-only
// database, a full log: the dialect tells) fails every record after it as
// well: the store cannot be written, like a read-only one.
template <typename Write>
auto asWrite(const OdbcDialect& dialect, Write&& write) -> decltype(write()) {
  try {
    return write();
  } catch (const StoreError& error) {
    if (!dialect.unwritable(error)) throw;
    throw StoreError(error.what(), StoreError::Kind::StorageFailed,
                     StoreError::EngineCode{error.nativeCode(), error.sqlState()});
  }
}

// The records of a fast batch waiting for one table and set of columns,
// each column's values already written into its array.
struct PendingInserts {
  std::string table;
  std::vector<const FieldDef*> columns;
  std::vector<std::string> names;
  std::vector<PostgresArray> arrays;
};

// What a transaction drew from a table's identity sequence.
struct IdentityDraws {
  std::string table;
  std::string column;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t count = 0;
};

// Connects; where the engine needs keys of its own, connects again with them.
std::unique_ptr<OdbcConnection> connect(const ConnectionString& settings,
                                        const std::shared_ptr<const std::string>& secret,
                                        std::unique_ptr<OdbcDialect>& dialect) {
  const std::string odbcText = odbcConnectionString(settings);
  auto connection = std::make_unique<OdbcConnection>(odbcText, secret);
  dialect = OdbcDialect::forDbms(connection->infoText(SQL_DBMS_NAME));
  const std::string keys = dialect->connectionKeys(settings);
  if (keys.empty()) return connection;
  connection.reset();
  const std::string separator = odbcText.empty() || odbcText.back() == ';' ? "" : ";";
  return std::make_unique<OdbcConnection>(odbcText + separator + keys, secret);
}

class OdbcBackend final : public Backend, private OdbcSession {
 public:
  OdbcBackend(const ConnectionString& settings, const std::shared_ptr<const std::string>& secret)
      : m_connectionOwner(connect(settings, secret, m_dialect)), m_connection(*m_connectionOwner) {
    m_dialect->inspect(*this);
  }

  ~OdbcBackend() override {
    if (m_inTransaction) rollbackTransaction();
    // Statements go before their connection.
    m_inserts.clear();
    m_prepared.clear();
    m_direct.reset();
  }

  OdbcBackend(const OdbcBackend&) = delete;
  OdbcBackend& operator=(const OdbcBackend&) = delete;

  Engine engine() const override { return m_dialect->engine(); }

  ResultSet query(const Statement& statement, const std::vector<Value>& parameters) override {
    // The business date read and the plain texts read the same on every
    // store reached through ODBC.
    if (!parameters.empty())
      return operation([&] { return run(statement.sqlServerText(), parameters); });
    return operation([&] { return runBatch(statement.sqlServerText()); });
  }

  TableColumns describeTable(const std::string& table) override {
    const std::string key = toLowerAscii(table);
    if (auto found = m_tables.find(key); found != m_tables.end()) return found->second;
    return operation([&] { return describeNow(table, key); });
  }

  TableColumns describeNow(const std::string& table, const std::string& key) {
    std::vector<FieldDef> fields;
    {
      OdbcStatement statement(m_connection);
      OdbcStatement::Use use(statement);
      use->executeDirect(m_dialect->selectEmpty(table));
      for (const OdbcColumn& column : describeColumns(*use))
        fields.push_back(m_dialect->field(column));
    }
    m_dialect->refineColumns(*this, table, fields);
    auto columns = std::make_shared<const std::vector<FieldDef>>(std::move(fields));
    m_tables[key] = columns;
    return columns;
  }

  std::optional<std::int64_t> insert(const std::string& table,
                                     const std::vector<const FieldDef*>& columns,
                                     std::vector<Value>&& values, IdentityNeed need) override {
    if (columns.size() != values.size()) throw StoreError("Insert: columns and values differ");
    if (!m_dialect->textHoldsNul()) requireNoNul(columns, values);
    const TableColumns fields = describeTable(table);
    const auto identity = std::find_if(fields->begin(), fields->end(),
                                       [](const FieldDef& field) { return field.identity; });
    const FieldDef* identityField = identity == fields->end() ? nullptr : &*identity;
    // A record whose number the store gives cannot wait: the number is
    // wanted now.
    if (m_inTransaction && m_fast && identityField == nullptr) {
      if (m_broken) throw brokenTransaction();
      queue(table, columns, values);
      return std::nullopt;
    }
    return asWrite(*m_dialect, [&] {
      return operation([&] {
        const auto number = insertNow(table, columns, values, identityField);
        // Inside the operation: the insert is undone with it, so no record
        // stays whose number nobody knows.
        if (need == IdentityNeed::Required && identityField != nullptr && !number)
          throw StoreError("The store gave no number back for " + identityField->name +
                           " of the record just inserted");
        return number;
      });
    });
  }

  std::optional<std::int64_t> insertNow(const std::string& table,
                                        const std::vector<const FieldDef*>& columns,
                                        const std::vector<Value>& values,
                                        const FieldDef* identityField) {
    OdbcStatement& prepared = m_inserts.get(table, columns, [&] {
      return std::make_unique<OdbcStatement>(m_connection,
                                             m_dialect->insert(table, columns, identityField));
    });
    OdbcStatement::Use use(prepared);
    use->bind(values, kindsOf(columns));
    use->execute();
    ++m_writes;
    if (identityField == nullptr || !m_dialect->returnsIdentity()) return std::nullopt;
    const std::optional<std::int64_t> number = readFirstInteger(*use);
    if (number && m_inTransaction) noteIdentity(table, identityField->name, *number);
    return number;
  }

  // The identity test of the allocation batch, asked at every draw per
  // record. In a batch the answer holds for the batch's transaction: a
  // table's columns do not change while the transaction has it in use.
  bool isIdentity(const std::string& table, const std::string& column) override {
    if (!m_inTransaction || m_numberBlock == 1) return m_dialect->isIdentity(*this, table, column);
    const std::string key = counterKey(table, column);
    if (const auto found = m_identityAnswers.find(key); found != m_identityAnswers.end())
      return found->second;
    const bool identity = m_dialect->isIdentity(*this, table, column);
    m_identityAnswers.emplace(key, identity);
    return identity;
  }

  // Per record the store's own allocation batch; inside a transaction a
  // block of the transaction's size, drawn once and handed out number by
  // number. Both are tried again, by one rule, when another client got in
  // the way.
  std::int32_t allocate(const std::string& table, const std::string& column) override {
    if (!m_inTransaction) {
      return asWrite(*m_dialect, [&] {
        return drawWithRetries(
            [&] { return drawOutsideTransaction(*this, *m_dialect, table, column); },
            [&](const StoreError& error) { return m_dialect->retryable(error); });
      });
    }
    const std::string key = counterKey(table, column);
    if (const auto number = m_blocks.take(key)) return *number;
    return asWrite(*m_dialect, [&] {
      return drawWithRetries(
          [&] { return drawInTransaction(table, column, key); },
          [&](const StoreError& error) { return m_dialect->retryable(error) && readyForRetry(); });
    });
  }

  void beginTransaction(int numberBlock) override {
    if (m_inTransaction) throw StoreError("A transaction is already open");
    m_connection.setAutocommit(false);
    m_inTransaction = true;
    m_broken = false;
    m_writes = 0;
    m_numberBlock = numberBlock < 1 ? 1 : numberBlock;
  }

  void commitTransaction() override {
    if (!m_inTransaction) throw StoreError("No transaction is open");
    if (m_broken) throw brokenTransaction();
    flushInserts();
    giveBackUnusedNumbers();
    m_connection.endTransaction(true);
    m_identities.clear();
    endTransaction();
  }

  void rollbackTransaction() noexcept override {
    if (!m_inTransaction) return;
    m_connection.endTransactionQuietly();
    endTransaction();
    restoreIdentities();
  }

  bool inTransaction() const override { return m_inTransaction; }
  bool supportsFastBatches() const override { return m_dialect->supportsFastBatches(); }
  void setFastBatches(bool on) override { m_fast = on && m_dialect->supportsFastBatches(); }
  bool transactionBroken() const override { return m_broken; }

  void flushInserts() override {
    std::vector<PendingInserts> pending = std::move(m_pending);
    m_pending.clear();
    for (PendingInserts& group : pending)
      asWrite(*m_dialect, [&] { return operation([&] { return sendRows(group); }); });
  }

  bool tableExists(const std::string& table) override {
    const ResultSet result =
        operation([&] { return run(m_dialect->tableExists(), {Value{table}}); });
    if (result.rows.empty() || result.rows[0].empty()) return false;
    const auto* count = std::get_if<std::int64_t>(&result.rows[0][0]);
    return count != nullptr && *count > 0;
  }

  // The whole script in one transaction, so a failure leaves no half-made
  // store behind.
  void executeScript(const std::string& sql) override {
    if (m_inTransaction) throw StoreError("A script cannot run inside a transaction");
    forgetSchema();
    const auto transaction = m_dialect->begin(*this);
    for (const std::string& statement : splitScript(sql))
      execute(statement);
    transaction->commit();
  }

 private:
  // OdbcSession
  ResultSet run(const std::string& sql, const std::vector<Value>& parameters) override {
    OdbcStatement& statement = prepared(sql);
    OdbcStatement::Use use(statement);
    use->bind(parameters);
    use->execute();
    return readResult(*use, *m_dialect);
  }

  void execute(const std::string& sql) override {
    // One handle for the statements run directly: a savepoint around every
    // operation would otherwise cost a handle of its own each time.
    if (!m_direct) m_direct.emplace(m_connection);
    OdbcStatement::Use use(*m_direct);
    use->executeDirect(sql);
  }

  std::int64_t changedRows(const std::string& sql, const std::vector<Value>& parameters) override {
    OdbcStatement statement(m_connection);
    OdbcStatement::Use use(statement);
    use->bind(parameters);
    use->executeDirect(sql);
    return use->rowCount();
  }

  ResultSet runBatch(const std::string& sql) override {
    OdbcStatement statement(m_connection);
    OdbcStatement::Use use(statement);
    use->executeDirect(sql);
    ResultSet result = readResult(*use, *m_dialect);
    // The whole batch runs (a SQL Server batch's commit comes after its
    // select), and its later errors are reported.
    use->drainResults();
    return result;
  }

  OdbcConnection& connection() override { return m_connection; }

  OdbcStatement& prepared(const std::string& sql) {
    auto found = m_prepared.find(sql);
    if (found != m_prepared.end()) return found->second;
    return m_prepared.emplace(sql, OdbcStatement(m_connection, sql)).first->second;
  }

  static StoreError brokenTransaction() {
    return StoreError("The batch's transaction failed and must be rolled back",
                      StoreError::Kind::TransactionFailed);
  }

  // One operation on the store. Outside a transaction it runs as it stands.
  // Inside one it runs under a savepoint where the store needs one, undone
  // alone when it fails; in a fast batch without one, a failure leaving the
  // transaction broken.
  template <typename Work>
  auto operation(Work&& work) -> decltype(work()) {
    if (!m_inTransaction) return work();
    if (m_broken) throw brokenTransaction();
    if (m_fast) {
      try {
        return work();
      } catch (const StoreError&) {
        m_broken = true;
        throw;
      }
    }
    if (const std::string savepoint = m_dialect->savepoint(); !savepoint.empty())
      execute(savepoint);
    try {
      auto result = work();
      // A row's own transaction (numbers drawn one by one) ends after a few
      // operations, and its savepoints with it: no release is sent.
      if (const std::string release = m_dialect->releaseSavepoint();
          !release.empty() && m_numberBlock > 1)
        execute(release);
      return result;
    } catch (const StoreError& failure) {
      undoOperation(failure);
      throw;
    }
  }

  // Back to before the operation. A store that ended the transaction by
  // itself, or cannot even undo, leaves it broken: nothing more may run in
  // it (on Babelfish a statement after the end would commit by itself).
  void undoOperation(const StoreError& failure) {
    try {
      if (!m_dialect->undoOperation(*this)) m_broken = true;
    } catch (const StoreError&) {
      if (!failure.storeUnusable()) m_broken = true;
    }
  }

  // A draw inside the transaction: per record the store's own batch where
  // it has one (SQL Server's six lines, nesting in the transaction),
  // otherwise a block.
  std::int32_t drawInTransaction(const std::string& table, const std::string& column,
                                 const std::string& key) {
    return operation([&] {
      if (m_numberBlock == 1) {
        if (const auto number = m_dialect->drawOne(*this, table, column)) {
          ++m_writes;
          return *number;
        }
      }
      const NumberBlock block = drawBlock(*this, *m_dialect, table, column, m_numberBlock);
      ++m_writes;
      return m_blocks.add(key, block.first, block.last);
    });
  }

  // A draw that failed for another client's sake may be tried again when
  // its failure undid the draw alone, or the whole transaction where that
  // held nothing else yet (a per-record row's first draw): the transaction
  // is then taken anew.
  bool readyForRetry() {
    if (!m_broken) return true;
    if (m_writes > 0 || !m_pending.empty()) return false;
    m_connection.endTransactionQuietly();
    m_broken = false;
    m_blocks.clear();
    m_identityAnswers.clear();
    return true;
  }

  void queue(const std::string& table, const std::vector<const FieldDef*>& columns,
             const std::vector<Value>& values) {
    PendingInserts* group = nullptr;
    for (PendingInserts& candidate : m_pending) {
      if (candidate.table == table && candidate.names.size() == columns.size() &&
          std::equal(columns.begin(), columns.end(), candidate.names.begin(),
                     [](const FieldDef* column, const std::string& name) {
                       return column->name == name;
                     })) {
        group = &candidate;
      }
    }
    if (group == nullptr) {
      group = &m_pending.emplace_back();
      group->table = table;
      group->columns = columns;
      for (const FieldDef* column : columns)
        group->names.push_back(column->name);
      group->arrays.resize(columns.size());
    }
    for (std::size_t i = 0; i < values.size(); ++i)
      group->arrays[i].append(values[i]);
  }

  // A group's records as one INSERT, a column's values in one parameter.
  int sendRows(PendingInserts& group) {
    std::vector<Value> arrays;
    arrays.reserve(group.arrays.size());
    for (PostgresArray& array : group.arrays)
      arrays.emplace_back(array.take());
    OdbcStatement statement(m_connection);
    OdbcStatement::Use use(statement);
    use->bind(arrays);
    use->executeDirect(m_dialect->insertFromArrays(group.table, group.columns));
    ++m_writes;
    return 0;
  }

  // The counter rows are still ours: each keeps the last number handed out.
  void giveBackUnusedNumbers() {
    for (const NumberBlocks::Leftover& leftover : m_blocks.leftovers()) {
      asWrite(*m_dialect, [&] {
        return operation([&] {
          return changedRows(
              "UPDATE " + m_dialect->counterTable() + " SET ASN_NO=? WHERE ASN_TYPE=? AND ASN_NO=?",
              {Value{std::int64_t{leftover.lastUsed}}, Value{leftover.key},
               Value{std::int64_t{leftover.lastDrawn}}});
        });
      });
    }
  }

  void noteIdentity(const std::string& table, const std::string& column, std::int64_t number) {
    for (IdentityDraws& draws : m_identities) {
      if (draws.table != table || draws.column != column) continue;
      draws.first = std::min(draws.first, number);
      draws.last = std::max(draws.last, number);
      ++draws.count;
      return;
    }
    m_identities.push_back({table, column, number, number, 1});
  }

  // What the rolled-back transaction drew from identity sequences, where
  // they do not roll back by themselves.
  void restoreIdentities() noexcept {
    std::vector<IdentityDraws> identities = std::move(m_identities);
    m_identities.clear();
    for (const IdentityDraws& draws : identities) {
      try {
        m_dialect->restoreIdentity(*this, draws.table, draws.column, draws.first, draws.last,
                                   draws.count);
      } catch (const StoreError&) {
        // A store that is gone keeps its sequences as they are.
      }
    }
  }

  void endTransaction() noexcept {
    try {
      m_connection.setAutocommit(true);
    } catch (const StoreError&) {
      // A connection that is gone takes its settings with it.
    }
    m_inTransaction = false;
    m_fast = false;
    m_broken = false;
    m_writes = 0;
    m_pending.clear();
    m_blocks.clear();
    m_identityAnswers.clear();
  }

  // Kept statements and metadata describe the schema as it was.
  void forgetSchema() {
    m_inserts.clear();
    m_prepared.clear();
    m_tables.clear();
  }

  std::unique_ptr<OdbcDialect> m_dialect;
  std::unique_ptr<OdbcConnection> m_connectionOwner;
  OdbcConnection& m_connection;
  bool m_inTransaction = false;
  bool m_fast = false;
  bool m_broken = false;
  int m_numberBlock = 1;
  int m_writes = 0;  // operations the open transaction holds
  NumberBlocks m_blocks;
  std::vector<PendingInserts> m_pending;
  std::vector<IdentityDraws> m_identities;
  std::map<std::string, bool> m_identityAnswers;    // by counter key, in a transaction
  std::map<std::string, TableColumns> m_tables;     // by lower-case name
  std::map<std::string, OdbcStatement> m_prepared;  // by statement text
  InsertCache<OdbcStatement> m_inserts;
  std::optional<OdbcStatement> m_direct;  // for statements run directly
};

}  // namespace

std::unique_ptr<Backend> openOdbcBackend(const ConnectionString& settings) {
  auto secret = std::make_shared<const std::string>(settings.password());
  return std::make_unique<OdbcBackend>(settings, std::move(secret));
}

}  // namespace vip::store
