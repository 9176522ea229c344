#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/TableWriter.h"

namespace vip::store {

// Gives the record being filled in `dataset` the next number of the counter
// "<column>_<table>" from AutoSerialNo and returns it, or leaves it to the
// store where the column is an identity column (nothing returned: the store
// gives the number when the record is saved). A precondition that does not
// hold throws "Assertion failure (<source file>, line <n>)".
std::optional<std::int32_t> AssignAutoSerialNo(const std::string& table, const std::string& column,
                                               TableWriter* dataset);

}  // namespace vip::store
