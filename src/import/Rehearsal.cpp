#include "import/Rehearsal.h"

#include "import/RowLoop.h"
#include "store/StoreError.h"
#include "store/Transaction.h"

namespace vip::import {

namespace {

// Numbers a block per draw: they go back with the rollback anyway.
constexpr int kNumberBlock = 1000;

// The rehearsal's operator: the caller's, without the run's closing notice.
class RehearsalOperator final : public Operator {
 public:
  explicit RehearsalOperator(Operator& op) : m_operator(op) {}
  void writeLog(const std::string& line) override { m_operator.writeLog(line); }
  void msgBox(const std::string&) override {}
  void processEvents() override { m_operator.processEvents(); }
  void importStarted() override { m_operator.importStarted(); }
  void progress(Phase phase, int row, int rows) override { m_operator.progress(phase, row, rows); }
  bool interruptRequested() override { return m_operator.interruptRequested(); }

 private:
  Operator& m_operator;
};

}  // namespace

CheckResult rehearseImport(Operator& op, store::Connection& connection, const std::string& sysDate,
                           const std::string& categoryPath, const std::string& memberPath,
                           ImportRun::Options options, const FormatSettings& settings) {
  CheckResult result;
  if (const auto notice = ImportRun::refusal(categoryPath, memberPath)) {
    op.msgBox(*notice);
    return result;
  }
  std::optional<store::Transaction> transaction;
  if (!beginWhenFree(connection.backend(), kNumberBlock, transaction, op)) {
    result.outcome = ImportRun::Outcome::Interrupted;
    result.stop = ImportRun::Stop{Phase::Categories, 2, 0};
    return result;
  }
  // The store as it is before the rehearsal's rows: the card numbers it
  // already holds are those of earlier imports.
  result.report = checkWorkbooks(connection, categoryPath, memberPath, settings, options.sheets);
  options.rehearsal = true;
  RehearsalOperator quiet(op);
  ImportRun run(quiet, connection, sysDate, settings, options);
  result.outcome = run.run(categoryPath, memberPath);
  result.stop = run.stop();
  result.tally = run.tally();
  return result;
}

}  // namespace vip::import
