#pragma once

#include <vector>

#include "import/Operator.h"

namespace vip::import {

// What became of one phase's rows, counted where it happened (not read back
// from the log's wording).
struct PhaseTally {
  bool started = false;         // the phase's workbook was opened
  int dataRows = 0;             // rows under the title row within the used range
  int imported = 0;             // rows that saved everything they wanted
  std::vector<int> failedRows;  // sheet rows that logged a failure line, ascending
  int skipped = 0;              // rows left out because their card is already stored
  int warnings = 0;             // texts cut to their column's length
};

struct RunTally {
  PhaseTally categories;
  PhaseTally members;

  PhaseTally& of(Phase phase) { return phase == Phase::Categories ? categories : members; }
  const PhaseTally& of(Phase phase) const {
    return phase == Phase::Categories ? categories : members;
  }
};

}  // namespace vip::import
