#pragma once

#include <optional>
#include <string>

#include "import/Operator.h"
#include "sheet/SheetInfo.h"

namespace vip::import {

// Which sheet of each workbook a run reads: "" the first worksheet (as the
// import always did), else a sheet's name or its 1-based position.
struct SheetChoices {
  std::string categories;
  std::string members;

  const std::string& of(Phase phase) const {
    return phase == Phase::Categories ? categories : members;
  }
};

// A sheet that holds titles of a phase where the workbook's first sheet
// holds none: a cover sheet before the data.
struct TitledSheet {
  sheet::SheetInfo sheet;
  int titles = 0;  // its row-1 cells that are titles of the phase
};

// For the workbook at `path`: the sheet holding most of the phase's titles
// in its first row (the first such of equals), when the first sheet holds
// none of them; nothing when the first sheet holds one, when no other does,
// or when the workbook does not open (the import says why soon enough).
std::optional<TitledSheet> titledSheetElsewhere(const std::string& path, Phase phase);

// The phase's word for its data: "会员类别" or "会员资料".
const char* phaseDataName(Phase phase);

}  // namespace vip::import
