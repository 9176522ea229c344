/*
 * Lists the data sources the ODBC driver manager knows, user sources first and then system ones,
 * each as a name and a description. Any exception ends the listing, and the caller gets whatever
 * was gathered before it, possibly nothing.
 */
#include "store/OdbcDataSources.h"

#include <algorithm>
#include <array>
#include <exception>

#include "store/odbc/OdbcHandle.h"

namespace vip::store {

namespace {

std::string text(const std::array<SQLCHAR, 512>& buffer, SQLSMALLINT length) {
  // A negative length counts as 0, and one past the buffer (a truncated name) is cut to 511; for
  // example, 600 gives 511.
  const auto size = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), 0, buffer.size() - 1);
  return std::string(reinterpret_cast<const char*>(buffer.data()), size);
}

void append(SQLHENV env, SQLUSMALLINT first, std::vector<OdbcDataSource>& out) {
  std::array<SQLCHAR, 512> name{};
  std::array<SQLCHAR, 512> description{};
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT descriptionLength = 0;
  // The first call starts at the first user or system source and later calls take the next one,
  // until SQLDataSources no longer succeeds.
  for (SQLUSMALLINT direction = first; SQL_SUCCEEDED(SQLDataSources(
           env, direction, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
           description.data(), static_cast<SQLSMALLINT>(description.size()), &descriptionLength));
       direction = SQL_FETCH_NEXT) {
    out.push_back({text(name, nameLength), text(description, descriptionLength)});
  }
}

}  // namespace

std::vector<OdbcDataSource> odbcDataSources() {
  std::vector<OdbcDataSource> sources;
  try {
    const OdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE, nullptr);
    // ODBC requires the version to be set on an environment handle before it is used.
    env.check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
    append(env.get(), SQL_FETCH_FIRST_USER, sources);
    append(env.get(), SQL_FETCH_FIRST_SYSTEM, sources);
  } catch (const std::exception&) {
    // A driver manager that cannot be asked knows no data source.
  }
  return sources;
}

}  // namespace vip::store
