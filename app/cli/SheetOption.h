#pragma once

#include <optional>
#include <string>

#include "import/SheetChoice.h"

namespace vip::cli {

// --categories-sheet and --members-sheet, checked before anything connects:
// each must name a sheet of its workbook (by name or 1-based position). The
// usage error for the first that does not, naming the sheets there are;
// nothing when both do. A workbook that does not open is left to the run,
// which says why as it always did.
std::optional<std::string> missingSheet(const std::string& categoryPath,
                                        const std::string& memberPath,
                                        const import::SheetChoices& sheets);

}  // namespace vip::cli
