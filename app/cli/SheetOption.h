#pragma once

#include <string>

#include "import/SheetChoice.h"

namespace vip::cli {

// --categories-sheet and --members-sheet, checked before anything connects:
// each names a sheet of its workbook (by name or 1-based position). Says on
// stderr which sheet is missing and which sheets there are, and returns
// false, for a usage error. A workbook that does not open is left to the
// run, which says why as it always did.
bool sheetsExist(const std::string& command, const std::string& categoryPath,
                 const std::string& memberPath, const import::SheetChoices& sheets);

}  // namespace vip::cli
