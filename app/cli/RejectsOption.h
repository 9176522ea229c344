#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Console.h"
#include "import/ImportRun.h"
#include "import/RejectsWorkbook.h"

namespace vip::cli {

// For --rejects NAME: the workbooks of the rows to fix, checked before
// anything runs (NAME must name files, not a folder; the files must be
// writable and none of them one of the run's `workbooks`). Sets `observer`
// on the options; nullptr with `usable` false when they cannot be written
// (said on stderr: a usage error).
std::unique_ptr<import::RejectsWorkbook> rejectsFor(const std::string& name,
                                                    const std::vector<std::string>& workbooks,
                                                    import::ImportRun::Options& options,
                                                    ConsoleOperator& op, bool& usable);

// Whether the workbooks of the rows to fix can be made where --rejects says
// without replacing one of `workbooks`; says why not on stderr.
bool rejectsWritable(const import::RejectsWorkbook& rejects,
                     const std::vector<std::string>& workbooks, ConsoleOperator& op);

// After the run, however it ended: removes the workbooks of the set that
// the run did not write, then lists those written, or says why they could
// not be. Returns the exit status: `status`, or 1 in place of 0 when the
// workbooks could not be written.
int reportRejects(import::RejectsWorkbook& rejects, ConsoleOperator& op, int status);

}  // namespace vip::cli
