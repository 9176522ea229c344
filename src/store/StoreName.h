#pragma once

#include <string>

namespace vip::store {

// The store a connection string leads to, as the operator knows it and
// never with the password: "SQLite 数据库文件 out/demo.db", "SQL Server
// ./qxsys", "ODBC 数据源 shop", "ODBC (PostgreSQL Unicode) db.local/qxsys".
// A text that does not parse is named as such.
std::string storeName(const std::string& connectionString);

// The server (or file) a connection string reaches, for "connecting to …":
// SQLite's file, SQL Server's Data Source, ODBC's Server or DSN; "" when
// the string names none.
std::string storeServer(const std::string& connectionString);

}  // namespace vip::store
