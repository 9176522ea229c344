#pragma once

#include <memory>
#include <string>

#include "Console.h"
#include "import/ImportRun.h"
#include "import/RejectsWorkbook.h"

namespace vip::cli {

// For --rejects NAME: the workbooks of the rows to fix, checked writable
// before anything runs. Sets `observer` on the options; nullptr with
// `usable` false when they cannot be written (said on stderr).
std::unique_ptr<import::RejectsWorkbook> rejectsFor(const std::string& name,
                                                    import::ImportRun::Options& options,
                                                    ConsoleOperator& op, bool& usable);

// Whether the workbooks of the rows to fix can be made where --rejects says
// (checked before anything runs); says why not on stderr.
bool rejectsWritable(const import::RejectsWorkbook& rejects, ConsoleOperator& op);

// After the run: the workbooks written, or why they could not be. Returns
// the exit status: `status`, or 1 when the workbooks could not be written.
int reportRejects(const import::RejectsWorkbook& rejects, ConsoleOperator& op, int status);

}  // namespace vip::cli
