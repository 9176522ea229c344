/*
 * Turns each column the writer reports as truncated into one warning line for that row and phase.
 */
#include "import/TruncationLog.h"

#include <string>

namespace vip::import {

void logTruncations(RowLog& log, Phase phase, int row, const store::TableWriter& writer) {
  for (const std::string& column : writer.truncatedColumns())
    log.warning(phase, "警告:第" + std::to_string(row) + "行字段" + column + "超长,已截断");
}

}  // namespace vip::import
