// The counter draw on each ODBC store.
#include <limits>

#include "common/AsciiCase.h"
#include "store/Numbering.h"
#include "store/odbc/OdbcDialects.h"

namespace vip::store {

namespace {

// The first column of the first row as a whole number; nothing without a
// row. A counter that holds NULL or a fraction holds no number.
std::optional<std::int64_t> wholeNumber(const ResultSet& result, const std::string& key) {
  if (result.rows.empty() || result.rows.front().empty()) return std::nullopt;
  const Value& value = result.rows.front().front();
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (const auto* decimal = std::get_if<Decimal4>(&value);
      decimal != nullptr && decimal->units % 10000 == 0) {
    return decimal->units / 10000;
  }
  throw StoreError("The counter " + key + " holds no whole number");
}

}  // namespace

std::int32_t counterNumber(const ResultSet& result) {
  std::size_t index = result.columns.size();
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    if (equalsIgnoringCase(result.columns[i].name, "ASN_NO")) index = i;
  }
  if (result.rows.empty() || index == result.columns.size()) {
    throw StoreError("The allocation batch returned no ASN_NO");
  }
  const Value& value = result.rows.front()[index];
  std::int64_t number = 0;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    number = *integer;
  } else if (const auto* decimal = std::get_if<Decimal4>(&value);
             decimal != nullptr && decimal->units % 10000 == 0) {
    number = decimal->units / 10000;
  } else {
    throw StoreError("The allocation batch returned no whole ASN_NO");
  }
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    throw StoreError("ASN_NO " + std::to_string(number) + " is out of the integer range");
  }
  return static_cast<std::int32_t>(number);
}

NumberBlock drawBlock(OdbcSession& session, const OdbcDialect& dialect, const std::string& table,
                      const std::string& column, int size) {
  const std::string key = counterKey(table, column);
  if (const auto last = dialect.bumpCounter(session, key, size))
    return blockEndingAt(key, *last, size);
  // No counter yet, or too few numbers left in it for the whole block.
  const std::optional<std::int64_t> counter = dialect.lockCounter(session, key);
  const std::int64_t base = counter ? *counter : dialect.greatestNumber(session, table, column);
  const int granted = numbersLeft(key, base, size);
  if (counter)
    dialect.setCounter(session, key, base + granted);
  else
    dialect.createCounter(session, key, base + granted);
  return blockEndingAt(key, base + granted, granted);
}

std::int32_t drawOutsideTransaction(OdbcSession& session, const OdbcDialect& dialect,
                                    const std::string& table, const std::string& column) {
  try {
    if (const auto number = dialect.drawOne(session, table, column)) return *number;
  } catch (const StoreError&) {
    dialect.afterFailedDrawOne(session);
    throw;
  }
  // Once the counter exists a draw is one statement where the store can
  // bump and read it at once, committed by itself.
  if (dialect.bumpsInOneStatement()) {
    if (const auto last = dialect.bumpCounter(session, counterKey(table, column), 1))
      return blockEndingAt(counterKey(table, column), *last, 1).first;
  }
  const auto transaction = dialect.begin(session);
  const NumberBlock block = drawBlock(session, dialect, table, column, 1);
  transaction->commit();
  return block.first;
}

// ---- The statements, as each store takes them -----------------------------

std::optional<std::int32_t> OdbcDialect::drawOne(OdbcSession&, const std::string&,
                                                 const std::string&) const {
  return std::nullopt;
}

std::optional<std::int64_t> OdbcDialect::bumpCounter(OdbcSession& session, const std::string& key,
                                                     int size) const {
  const std::int64_t changed = session.changedRows(
      "UPDATE " + counterTable() + " SET ASN_NO=ASN_NO+? WHERE ASN_TYPE=? AND ASN_NO<=?",
      {Value{std::int64_t{size}}, Value{key}, Value{kLastSerialNumber - size}});
  if (changed == 0) return std::nullopt;
  return wholeNumber(
      session.run("SELECT ASN_NO FROM " + counterTable() + " WHERE ASN_TYPE=?", {Value{key}}), key);
}

std::optional<std::int64_t> OdbcDialect::lockCounter(OdbcSession& session,
                                                     const std::string& key) const {
  return wholeNumber(
      session.run("SELECT ASN_NO FROM " + counterTable() + " WHERE ASN_TYPE=?", {Value{key}}), key);
}

void OdbcDialect::setCounter(OdbcSession& session, const std::string& key,
                             std::int64_t value) const {
  session.changedRows("UPDATE " + counterTable() + " SET ASN_NO=? WHERE ASN_TYPE=?",
                      {Value{value}, Value{key}});
}

void OdbcDialect::createCounter(OdbcSession& session, const std::string& key,
                                std::int64_t value) const {
  session.changedRows("INSERT INTO " + counterTable() + " (ASN_NO,ASN_TYPE) VALUES (?,?)",
                      {Value{value}, Value{key}});
}

std::int64_t OdbcDialect::greatestNumber(OdbcSession& session, const std::string& table,
                                         const std::string& column) const {
  const std::string key = counterKey(table, column);
  const ResultSet result = session.run(
      "SELECT COALESCE(MAX(" + columnName(column) + "),0) FROM " + tableName(table), {});
  return wholeNumber(result, key).value_or(0);
}

// SQL Server: the batch exactly as the program writes it, in one call.
std::optional<std::int32_t> SqlServerDialect::drawOne(OdbcSession& session,
                                                      const std::string& table,
                                                      const std::string& column) const {
  return counterNumber(session.runBatch(Statement::allocation(table, column).sqlServerText()));
}

// A batch that failed part-way leaves its transaction open on the
// connection: rolled back, so the counter and its locks are released.
void SqlServerDialect::afterFailedDrawOne(OdbcSession& session) const {
  try {
    session.execute("IF @@TRANCOUNT > 0 ROLLBACK TRAN");
  } catch (const StoreError&) {
    // The connection is gone, and with it the transaction.
  }
}

// The update of the allocation batch, raised by the block, with its
// serializable hint: a missing counter row's place stays locked too.
std::optional<std::int64_t> SqlServerDialect::bumpCounter(OdbcSession& session,
                                                          const std::string& key, int size) const {
  return wholeNumber(
      session.run(
          "set nocount on\n"
          "update AutoSerialNo with (serializable) set ASN_NO=ASN_NO+? "
          "where ASN_TYPE=? and ASN_NO<=?\n"
          "if @@rowcount > 0 select ASN_NO from AutoSerialNo where ASN_TYPE=?",
          {Value{std::int64_t{size}}, Value{key}, Value{kLastSerialNumber - size}, Value{key}}),
      key);
}

std::optional<std::int64_t> SqlServerDialect::lockCounter(OdbcSession& session,
                                                          const std::string& key) const {
  return wholeNumber(
      session.run("select ASN_NO from AutoSerialNo with (updlock, holdlock) where ASN_TYPE=?",
                  {Value{key}}),
      key);
}

// PostgreSQL: bumped and read in one statement. (Written as a select: the
// driver describes no rows of UPDATE ... RETURNING.)
std::optional<std::int64_t> PostgresDialect::bumpCounter(OdbcSession& session,
                                                         const std::string& key, int size) const {
  return wholeNumber(
      session.run("WITH bumped AS (UPDATE autoserialno SET asn_no=asn_no+? WHERE asn_type=?"
                  " AND asn_no<=? RETURNING asn_no) SELECT asn_no FROM bumped",
                  {Value{std::int64_t{size}}, Value{key}, Value{kLastSerialNumber - size}}),
      key);
}

// The first client to find the counter missing locks the counter table
// against other creators, so a store without a unique key on ASN_TYPE still
// gets the row once; the others then find it.
std::optional<std::int64_t> PostgresDialect::lockCounter(OdbcSession& session,
                                                         const std::string& key) const {
  session.execute("LOCK TABLE autoserialno IN SHARE ROW EXCLUSIVE MODE");
  return wholeNumber(
      session.run("SELECT asn_no FROM autoserialno WHERE asn_type=? FOR UPDATE", {Value{key}}),
      key);
}

}  // namespace vip::store
