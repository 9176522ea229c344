/*
 * Runs the import subcommand. It adds --commit-every and --skip-existing to RunCommand's shared
 * arguments, then parses. The commit size is validated after parsing but before RunCommand::run
 * connects, so a bad value costs no connection. Inside the callback, an ImportRun built from the
 * session's connection, sysDate, the default format settings and the options imports the category
 * workbook, then the member workbook. Its outcome becomes the exit status: Completed gives 0,
 * Refused gives 2, and Interrupted gives 130 after one stderr line on how far the phase got. Any
 * other value gives 1.
 */
#include <string>
#include <vector>

#include "Commands.h"
#include "Interrupts.h"
#include "RunCommand.h"
#include "common/Translate.h"
#include "import/ImportRun.h"

namespace vip::cli {

namespace {

const char* importHelp() {
  return vip::tr(
      "usage: vipimport-cli import [--connect CONNSTR] --categories PATH --members PATH\n"
      "                            [--commit-every N] [--rejects NAME]\n"
      "                            [--categories-sheet NAME|N] [--members-sheet NAME|N]\n"
      "                            [--skip-existing]\n"
      "       (each option also as --option=VALUE)\n"
      "\n"
      "Imports a member category workbook into VipCardType, then a member\n"
      "workbook into VipCardMaster with the opening-balance entries in\n"
      "VIPCardDetail (.xls, .xlsx, .xlsm or .csv; row 1 holds the column titles).\n"
      "\n"
      "options:\n"
      "  --connect CONNSTR   the store's connection string, for instance\n"
      "                      \"Provider=SQLite;Data Source=out/demo.db\" or an ODBC\n"
      "                      string; without it, the built-in SQL Server store\n"
      "  --categories PATH   the member category workbook\n"
      "  --members PATH      the member record workbook (not the same path)\n"
      "  --categories-sheet NAME|N  the sheet of the category workbook to read, by\n"
      "                      name or 1-based position (default: the first sheet)\n"
      "  --members-sheet NAME|N  the same for the member workbook\n"
      "  --commit-every N    one transaction per N data rows instead of a commit\n"
      "                      per record: much faster, the same log and the same\n"
      "                      numbers; a member is never kept without its entries\n"
      "                      after a crash. A store lost during the run keeps the\n"
      "                      rows up to the last commit (the log says \"已提交至第N行\")\n"
      "  --rejects NAME      write the rows that did not import whole to\n"
      "                      NAME.categories.xlsx and NAME.members.xlsx (a trailing\n"
      "                      .xlsx of NAME is dropped), each only where its phase\n"
      "                      had such rows: sheet \"未导入\" holds the rows that saved\n"
      "                      nothing, with the reason, ready to fix and import again;\n"
      "                      sheet \"已部分导入\" the members saved without their\n"
      "                      opening-balance entries (not to be imported again)\n"
      "  --skip-existing     leave out the member rows whose card number (or card\n"
      "                      ID, where the sheet has one) the store already holds,\n"
      "                      decided row by row as the import reaches them; each\n"
      "                      is logged (\"跳过第N行会员资料:会员卡号'…'已存在\")\n"
      "                      and counted in the summary\n"
      "  -h, --help          this text\n"
      "\n"
      "The business date is today's, replaced by Qx_SysPara's '系统日期' when the\n"
      "store holds it.\n"
      "\n"
      "output:\n"
      "  stdout  the import log, one line per line (UTF-8): start lines, a line\n"
      "          for every failed row with its sheet row number, the totals of\n"
      "          both phases and the closing block\n"
      "  stderr  notices, one per line; a failure that ended the run; progress\n"
      "          only when stderr is a terminal\n"
      "\n"
      "exit status:\n"
      "  0    the import ran to its end (rows may have failed: see the log)\n"
      "  1    a failure ended the run: a workbook that cannot be opened, a\n"
      "       business date that cannot be read, or a store lost or no longer\n"
      "       writable during the run (the row it failed on is logged; the\n"
      "       message says what was kept)\n"
      "  2    usage error (checked before connecting), or a workbook path was\n"
      "       empty or both were the same\n"
      "  3    the store could not be connected, or cannot be written\n"
      "  130  interrupted (SIGINT, SIGTERM or SIGHUP): the row in progress was\n"
      "       finished and the rest not imported (the log's last line names the\n"
      "       first row not imported); a second signal ends the program at once\n");
}

// The value of --commit-every: a whole number of rows from 1 to 1,000,000;
// nothing for any other text.
std::optional<int> rowsPerCommit(const std::string& text) {
  // Only 1 to 7 plain digits pass to stoi, so it can neither throw nor overflow int (at most
  // 9999999). Examples: "0012" gives 12; "-5", "1e3" and "" fail the text check; "0" and "1000001"
  // fail the range check.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int rows = std::stoi(text);
  if (rows < 1 || rows > 1000000) return std::nullopt;
  return rows;
}

// After an interruption: stderr says what the phase had imported.
void reportInterruption(const import::ImportRun::Stop& stop, ConsoleOperator& op) {
  const char* phase = stop.phase == import::Phase::Categories ? "会员类别" : "会员资料";
  // Built from the stop record: how many rows the phase imported and the first sheet row it left
  // out.
  op.printError(std::string("导入已中断:") + phase + "已成功导入" + std::to_string(stop.imported) +
                "行,第" + std::to_string(stop.firstRowNotImported) + "行及以后的行未导入");
}

}  // namespace

int runImport(const std::vector<std::string>& args) {
  RunCommand command("import", importHelp());
  std::string commitEvery;
  bool skipExisting = false;
  // Declared before parse so these names are known to it; declared later, they would be unknown
  // options.
  command.options().value("--commit-every", commitEvery).flag("--skip-existing", skipExisting);
  if (const auto stop = command.parse(args)) return *stop;
  import::ImportRun::Options runOptions;
  runOptions.skipExisting = skipExisting;
  // given() rather than an empty test: "--commit-every=" counts as given with empty text, which
  // rowsPerCommit refuses, so it becomes a usage error instead of being ignored.
  if (command.options().given("--commit-every")) {
    const auto rows = rowsPerCommit(commitEvery);
    if (!rows)
      return command.options().usageError(
          vip::tr("--commit-every takes a number of rows from 1 to 1000000"));
    // When the option is absent, commitEvery keeps its default from ImportRun::Options.
    runOptions.commitEvery = *rows;
  }
  // runOptions goes to run, but the callback builds ImportRun from the options run hands back, not
  // from runOptions directly.
  return command.run(runOptions, [&](ImportSession& session, ConsoleOperator& op,
                                     const import::ImportRun::Options& options) {
    import::ImportRun run(op, session.connection, session.sysDate, defaultFormatSettings(),
                          options);
    // Both paths go in one call, categories first, matching the phase order the help describes.
    switch (run.run(command.categories(), command.members())) {
      case import::ImportRun::Outcome::Completed:
        return 0;
      case import::ImportRun::Outcome::Refused:
        // Refused shares exit status 2 with usage errors.
        return 2;
      case import::ImportRun::Outcome::Interrupted:
        // Dereferences stop() without a check, so this case relies on run() setting a stop record
        // whenever it reports Interrupted.
        reportInterruption(*run.stop(), op);
        return kInterrupted;
    }
    // Only an outcome outside the three cases above reaches this line, and it gives 1.
    return 1;
  });
}

}  // namespace vip::cli
