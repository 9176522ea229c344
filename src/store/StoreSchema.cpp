/*
 * Creates the store's tables by running one schema script per engine, and reports which tables of
 * kStoreTables a store lacks. createStore checks all of those tables before running anything, so
 * the script runs only on a store that holds none of them.
 */
#include "store/StoreSchema.h"

#include "StoreSchemas.h"
#include "store/Connection.h"
#include "store/StoreError.h"

namespace vip::store {

namespace {

// OtherOdbc gets "", which createStore turns into an error.
const char* schemaFor(Engine engine) {
  switch (engine) {
    case Engine::Sqlite:
      return schema::k_sqlite;
    case Engine::Postgres:
      return schema::k_postgresql;
    case Engine::SqlServer:
      return schema::k_sqlserver;
    case Engine::OtherOdbc:
      break;
  }
  return "";
}

// {"VipCardType", "AutoSerialNo"} gives "VipCardType, AutoSerialNo"; an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

std::vector<std::string> missingTables(Backend& backend) {
  std::vector<std::string> missing;
  for (const char* table : kStoreTables)
    if (!backend.tableExists(table)) missing.emplace_back(table);
  return missing;
}

void createStore(const ConnectionString& settings) {
  createStore(*openBackend(settings, OpenMode::Create));
}

void createStore(Backend& backend) {
  std::vector<std::string> present;
  // Every table is checked, so the message lists all the tables present, not just the first.
  for (const char* table : kStoreTables)
    if (backend.tableExists(table)) present.emplace_back(table);
  if (!present.empty())
    throw StoreError("the store already holds " + joined(present) + "; nothing was changed");
  // The schema is looked up after the emptiness check, so a schema-less store that already holds
  // tables reports those tables.
  const char* schema = schemaFor(backend.engine());
  if (*schema == '\0') throw StoreError("no schema for this kind of store");
  backend.executeScript(schema);
}

}  // namespace vip::store
