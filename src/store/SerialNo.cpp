/*
 * Checks its three arguments, draws the next number for the table's column through Numbering on
 * the writer's backend, and when a number comes back sets it into that column of the record being
 * filled.
 */
#include "store/SerialNo.h"

#include <cstdio>

#include "common/Error.h"
#include "store/Numbering.h"

namespace vip::store {

namespace {

// The 128-byte buffer bounds the message; snprintf cuts anything longer.
vip::Error assertionFailure(int line) {
  char message[128];
  std::snprintf(message, sizeof message, "%s (%s, line %d)", "Assertion failure",
                "src/store/SerialNo.cpp", line);
  return vip::Error(message);
}

}  // namespace

std::optional<std::int32_t> AssignAutoSerialNo(const std::string& table, const std::string& column,
                                               TableWriter* dataset) {
  if (table.empty() || column.empty() || !dataset) throw assertionFailure(__LINE__);
  const std::optional<std::int32_t> number = Numbering(dataset->backend(), table, column).next();
  // The number is already drawn when fieldIndex runs, so a column the table lacks throws after the
  // draw. An empty result leaves the column unassigned, and the insert then omits it.
  if (number) dataset->setInteger(dataset->fieldIndex(column), *number);
  return number;
}

}  // namespace vip::store
