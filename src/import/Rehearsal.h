#pragma once

#include <optional>
#include <string>

#include "common/FormatSettings.h"
#include "import/CheckReport.h"
#include "import/ImportRun.h"
#include "import/Operator.h"
#include "import/RunTally.h"
#include "store/Connection.h"

namespace vip::import {

// What a rehearsal of the import found.
struct CheckResult {
  ImportRun::Outcome outcome = ImportRun::Outcome::Refused;
  std::optional<ImportRun::Stop> stop;  // where an interrupted rehearsal stopped
  RunTally tally;                       // the rows as the import would treat them now
  CheckReport report;                   // what the workbooks hold beyond their rows
};

// The import rehearsed against the store on `connection`: the report on the
// two workbooks, read as the store is before any row, then the import run
// inside one transaction that is rolled back on every path out, so the
// store keeps exactly what it held. Every statement really runs, so the
// store's own refusals show as the import would meet them. The run's log
// goes to `op`; its closing notice does not (the caller says "检查完毕" its
// own way); a path the import would refuse shows its notice and gives a
// Refused outcome. Throws what the import throws for a failure outside the
// rows, after the rollback.
CheckResult rehearseImport(Operator& op, store::Connection& connection, const std::string& sysDate,
                           const std::string& categoryPath, const std::string& memberPath,
                           ImportRun::Options options,
                           const FormatSettings& settings = defaultFormatSettings());

}  // namespace vip::import
