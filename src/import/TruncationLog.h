#pragma once

#include "import/RowLog.h"
#include "store/TableWriter.h"

namespace vip::import {

// After a save: one warning per column whose text the store's declared
// length cut, "警告:第<row>行字段<column>超长,已截断", so no cut goes unseen.
void logTruncations(RowLog& log, Phase phase, int row, const store::TableWriter& writer);

}  // namespace vip::import
