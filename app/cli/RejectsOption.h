#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Console.h"
#include "import/RejectsWorkbook.h"

namespace vip::cli {

// For --rejects NAME: the workbooks of the rows to fix, or why NAME cannot
// give them, checked before anything runs: NAME must name files, not a
// folder; the folder must let us write them; none of them may be one of
// the run's `workbooks`. Nothing is written here.
std::variant<std::unique_ptr<import::RejectsWorkbook>, std::string> rejectsFor(
    const std::string& name, const std::vector<std::string>& workbooks);

// After the run, however it ended: removes the workbooks of the set that
// the run did not write, then lists those written, or says why they could
// not be. Returns the exit status: `status`, or 1 in place of 0 when the
// workbooks could not be written.
int reportRejects(import::RejectsWorkbook& rejects, ConsoleOperator& op, int status);

}  // namespace vip::cli
