#pragma once

#include <string>

#include "store/ConnectionString.h"

namespace vip::store {

// The ODBC connection string for a SQLOLEDB or MSDASQL string (the driver is
// FreeTDS for SQLOLEDB unless a Driver key names another). Throws StoreError
// for a provider that is not reached through ODBC.
std::string odbcConnectionString(const ConnectionString& settings);

}  // namespace vip::store
