#pragma once

#include <string>

#include "Console.h"
#include "store/Connection.h"
#include "store/Query.h"

namespace vip::cli {

// The store connection of a command that imports, with the business date.
struct ImportSession {
  store::Connection connection;
  store::Query qryTmp{connection, "qryTmp"};
  std::string sysDate;

  // Connects and reads the business date, as the window's connect does.
  // A store that keeps a person waiting at a terminal is named there after
  // a moment ("正在连接 SERVER…"). False, with "连接数据库失败!" and the
  // reason (naming the server tried) on stderr, when the store cannot be
  // reached; a failing business-date read throws.
  bool connect(const std::string& connectionString, ConsoleOperator& op);
};

// After a failure: a store that lacks the program's tables was most likely
// never made with init-store, so say how to make one.
void hintAtMissingTables(store::Connection& connection, ConsoleOperator& op);

// The reason a store could not be reached, naming the server tried where
// the driver's own words do not.
std::string connectFailure(const std::string& reason, const std::string& connectionString);

}  // namespace vip::cli
