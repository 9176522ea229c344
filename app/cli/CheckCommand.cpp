/*
 * Runs the check subcommand, a rehearsal of the import that reports what it would do. RunCommand
 * parses the shared arguments first; a returned status ends the command there. Otherwise
 * RunCommand::run calls back with a session and a console operator. The callback passes the
 * session's connection and sysDate, the two workbook paths and the options to rehearseImport. Its
 * CheckResult decides the output and the exit status: report lines go to stdout through writeLog,
 * and the notice goes to stderr through msgBox.
 */
#include <string>
#include <vector>

#include "Commands.h"
#include "Interrupts.h"
#include "RunCommand.h"
#include "common/Translate.h"
#include "import/CheckReport.h"
#include "import/CheckVerdict.h"
#include "import/ImportRun.h"
#include "import/Rehearsal.h"

namespace vip::cli {

namespace {

// The help text goes through vip::tr and is handed to RunCommand as the command's usage text.
const char* checkHelp() {
  return vip::tr(
      "usage: vipimport-cli check [--connect CONNSTR] --categories PATH --members PATH\n"
      "                           [--rejects NAME]\n"
      "                           [--categories-sheet NAME|N] [--members-sheet NAME|N]\n"
      "       (each option also as --option=VALUE)\n"
      "\n"
      "Rehearses the import against the real store and writes nothing: the same\n"
      "run as 'vipimport-cli import' in one transaction that is rolled back at the\n"
      "end. Every statement really runs, so the store's own refusals (unique keys,\n"
      "required columns, lengths) show up as they would. Afterwards the store\n"
      "holds exactly what it held before, counters included.\n"
      "\n"
      "options:\n"
      "  --connect CONNSTR   the store's connection string, as for import\n"
      "  --categories PATH   the member category workbook\n"
      "  --members PATH      the member record workbook (not the same path)\n"
      "  --categories-sheet NAME|N  the sheet of the category workbook to read, by\n"
      "                      name or 1-based position (default: the first sheet)\n"
      "  --members-sheet NAME|N  the same for the member workbook\n"
      "  --rejects NAME      also write the rows that would not import whole, as\n"
      "                      'vipimport-cli import --rejects' does\n"
      "  -h, --help          this text\n"
      "\n"
      "While it runs, the rehearsal holds the store: on SQLite its write lock\n"
      "(every other writer waits), on a server store the counter rows it drew\n"
      "from (other importers wait for them). Run it when no import is due.\n"
      "\n"
      "output:\n"
      "  stdout  exactly the log the import would print now (every failure line,\n"
      "          every truncation warning, both summaries and the closing block),\n"
      "          then a report in Chinese on each workbook: the sheet and its used\n"
      "          range, the titles matched and ignored (with a hint where a title\n"
      "          differs from a known one only by blanks, full-width forms or\n"
      "          invisible characters), the known titles missing and what the store\n"
      "          does then, empty rows, card numbers repeated in the sheet or\n"
      "          already in VipCardMaster, and unknown category numbers\n"
      "  stderr  notices and failures, as for import\n"
      "\n"
      "exit status:\n"
      "  0    every row would import and nothing was found to warn about\n"
      "  4    rows would fail, or the report found something to warn about\n"
      "  1    a failure ended the rehearsal (as for import)\n"
      "  2    usage error, or an empty or repeated workbook path\n"
      "  3    the store could not be connected, or cannot be written\n"
      "  130  interrupted; nothing was written\n");
}

// Exit status 4 stays apart from the help's other statuses: 1 for a failure, 2 for usage, 3 for
// the store and 130 for an interruption. A script can therefore tell "ran, but found something"
// from "could not run".
constexpr int kFindings = 4;

// Every row would import, no text would be cut and the report found
// nothing to warn about: counted where it happened, not read off the log.

}  // namespace

int runCheck(const std::vector<std::string>& args) {
  RunCommand command("check", checkHelp());
  // A present value means parsing ended the command, either with help or a usage error, and that
  // value is the exit status.
  if (const auto stop = command.parse(args)) return *stop;
  // check declares no options of its own, so it passes default-constructed ImportRun options and
  // uses whatever options run hands to the callback.
  return command.run({}, [&](ImportSession& session, ConsoleOperator& op,
                             const import::ImportRun::Options& options) {
    const import::CheckResult result = import::rehearseImport(
        op, session.connection, session.sysDate, command.categories(), command.members(), options);
    // Checked before any report output: an interrupted rehearsal prints only this stderr line and
    // exits 130, with no report lines and no notice.
    if (result.outcome == import::ImportRun::Outcome::Interrupted) {
      op.printError("检查已中断,数据库未作任何修改");
      return kInterrupted;
    }
    // The report lines follow the import log that rehearseImport already wrote through the same
    // operator, so stdout holds the log first and then the report.
    for (const std::string& line : import::checkReportLines(result))
      op.writeLog(line);
    // On ConsoleOperator, msgBox is printError, so the notice lands on stderr and leaves stdout as
    // log plus report.
    op.msgBox(import::checkNotice(result));
    // Decided by the run's own counts, never by reading the log back.
    return import::checkClean(result) ? 0 : kFindings;
  });
}

}  // namespace vip::cli
