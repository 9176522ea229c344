/*
 * Parses a connection string and turns it into a label for the operator, or into the server or
 * file it reaches. The provider kind decides which keys are read. Only the keys named here are
 * read, so no other key of the string ends up in the text.
 */
#include "store/StoreName.h"

#include <exception>
#include <optional>

#include "store/ConnectionString.h"

namespace vip::store {

namespace {

// Any std::exception from parsing becomes nullopt, so bad text gets the fixed fallback instead of
// an exception.
std::optional<ConnectionString> parsed(const std::string& text) {
  try {
    return ConnectionString::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A key the string lacks reads as "".
std::string valueOf(const ConnectionString& settings, const char* key) {
  return settings.get(key).value_or("");
}

// "server/database", either part left out where the string has none.
std::string serverAndDatabase(const std::string& server, const std::string& database) {
  // Server "db.local" with Database "qxsys" gives "db.local/qxsys"; with Database alone it gives
  // "qxsys"; with neither it gives "".
  if (database.empty()) return server;
  if (server.empty()) return database;
  return server + "/" + database;
}

std::string odbcName(const ConnectionString& settings) {
  // A DSN wins over Driver, Server and Database, which are then not shown.
  const std::string dsn = valueOf(settings, "DSN");
  if (!dsn.empty()) return "ODBC 数据源 " + dsn;
  const std::string driver = valueOf(settings, "Driver");
  const std::string where =
      serverAndDatabase(valueOf(settings, "Server"), valueOf(settings, "Database"));
  // Driver "PostgreSQL Unicode", Server "db.local" and Database "qxsys" give "ODBC (PostgreSQL
  // Unicode) db.local/qxsys"; with none of them the result is just "ODBC".
  std::string name = "ODBC";
  if (!driver.empty()) name += " (" + driver + ")";
  if (!where.empty()) name += " " + where;
  return name;
}

}  // namespace

std::string storeName(const std::string& connectionString) {
  const auto settings = parsed(connectionString);
  if (!settings) return "(无法解析的连接字符串)";
  switch (settings->providerKind()) {
    case Provider::Sqlite:
      return "SQLite 数据库文件 " + valueOf(*settings, "Data Source");
    case Provider::None:
      return "(未指定提供程序)";
    case Provider::SqlServer:
      return "SQL Server " + serverAndDatabase(valueOf(*settings, "Data Source"),
                                               valueOf(*settings, "Initial Catalog"));
    case Provider::Msdasql:
      return odbcName(*settings);
    case Provider::Unknown:
      break;
  }
  // Reached for Provider::Unknown, naming the provider text as the string gives it.
  return "提供程序 " + settings->provider();
}

std::string storeServer(const std::string& connectionString) {
  const auto settings = parsed(connectionString);
  if (!settings) return {};
  switch (settings->providerKind()) {
    case Provider::Msdasql: {
      const std::string server = valueOf(*settings, "Server");
      // Only Msdasql reads Server, then DSN; every other kind, None and Unknown included, reads
      // Data Source.
      return server.empty() ? valueOf(*settings, "DSN") : server;
    }
    default:
      return valueOf(*settings, "Data Source");
  }
}

}  // namespace vip::store
