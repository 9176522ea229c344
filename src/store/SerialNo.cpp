#include "store/SerialNo.h"

#include <cstdio>

#include "common/Error.h"
#include "store/Numbering.h"

namespace vip::store {

namespace {

vip::Error assertionFailure(int line) {
  char message[128];
  std::snprintf(message, sizeof message, "%s (%s, line %d)", "Assertion failure",
                "src/store/SerialNo.cpp", line);
  return vip::Error(message);
}

}  // namespace

void AssignAutoSerialNo(const std::string& table, const std::string& column, Query* dataset) {
  if (table.empty() || column.empty() || !dataset || !dataset->inInsertState())
    throw assertionFailure(__LINE__);
  Numbering numbering(dataset->connection().backend(), table, column);
  if (const std::optional<std::int32_t> number = numbering.next())
    dataset->setInteger(column, *number);
}

}  // namespace vip::store
