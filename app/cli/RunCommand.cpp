/*
 * Holds what the import and check commands share: the constructor binds their options, parse
 * checks the options and the named sheets before any store is contacted, and run connects, hands
 * the session to the command's body and then reports any rejects workbooks. parse must come before
 * run, because run reads the fields that parse fills and asks whether --rejects was given.
 */
#include "RunCommand.h"

#include <exception>
#include <memory>
#include <variant>

#include "Interrupts.h"
#include "RejectsOption.h"
#include "SheetOption.h"
#include "common/Messages.h"
#include "import/RejectsWorkbook.h"
#include "store/Statements.h"

namespace vip::cli {

RunCommand::RunCommand(const std::string& name, std::string help)
    : m_connect(store::statements::kDefaultConnectionString),
      m_options("vipimport-cli " + name, std::move(help)) {
  m_options.value("--connect", m_connect)
      .value("--categories", m_categories, Options::Need::Required)
      .value("--members", m_members, Options::Need::Required)
      .value("--rejects", m_rejectsName)
      .value("--categories-sheet", m_sheets.categories)
      .value("--members-sheet", m_sheets.members);
}

std::optional<int> RunCommand::parse(const std::vector<std::string>& args) {
  // A result from Options::parse, such as help or a usage error, ends the command with that status
  // before any workbook is opened.
  if (const auto stop = m_options.parse(args)) return stop;
  // The window's own refusals, before a store that may keep us waiting.
  if (const auto notice = import::ImportRun::refusal(m_categories, m_members))
    return m_options.usageNotice(*notice);
  // Sheet choices are checked by opening the workbooks here, so a missing sheet becomes a usage
  // error instead of a failure after connecting.
  if (const auto missing = missingSheet(m_categories, m_members, m_sheets))
    return m_options.usageError(*missing);
  return std::nullopt;
}

int RunCommand::run(import::ImportRun::Options runOptions, const Body& body) {
  // The sheet choices always come from this command's options, replacing whatever runOptions
  // brought.
  runOptions.sheets = m_sheets;
  ConsoleOperator op;
  std::unique_ptr<import::RejectsWorkbook> rejects;
  // The rejects workbooks are checked before connecting; a refusal gives a usage error and no
  // connect is tried.
  if (m_options.given("--rejects")) {
    auto made = rejectsFor(m_rejectsName, {m_categories, m_members});
    if (const auto* why = std::get_if<std::string>(&made)) return m_options.usageError(*why);
    rejects = std::move(std::get<std::unique_ptr<import::RejectsWorkbook>>(made));
    // The run's observer is the rejects object owned here, which stays alive until run returns, so
    // it outlives body.
    runOptions.observer = rejects.get();
  }
  ImportSession session;
  int status = 1;
  try {
    // An unreachable store gives exit status 3 directly, without reaching reportRejects.
    if (!session.connect(m_connect, op)) return 3;
    // catchInterrupts is called only once the connect has succeeded.
    catchInterrupts();
    status = body(session, op, runOptions);
  } catch (const std::exception& failure) {
    op.printError(errorDisplayText(failure.what()));
    // After any failure, a store that lacks the program's tables gets a hint on how to create one.
    hintAtMissingTables(session.connection, op);
    status = 1;
  }
  // With --rejects, the final status passes through reportRejects, which may turn 0 into 1.
  return rejects ? reportRejects(*rejects, op, status) : status;
}

}  // namespace vip::cli
