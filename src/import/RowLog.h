#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/Operator.h"
#include "import/RunObserver.h"
#include "import/RunTally.h"

namespace vip::import {

// The operator, the observer and the run's counts as the rows of a phase see
// them. Normally everything goes through at once; while a fast batch runs,
// the log lines, row reports and counts are held, to be delivered once the
// store has taken the whole batch, or dropped when the batch is done again
// row by row.
class RowLog final : public Operator {
 public:
  RowLog(Operator& op, RunObserver* observer) : m_operator(op), m_observer(observer) {}

  void writeLog(const std::string& line) override;
  void msgBox(const std::string& text) override { m_operator.msgBox(text); }
  void processEvents() override { m_operator.processEvents(); }
  void importStarted() override { m_operator.importStarted(); }
  void progress(Phase phase, int row, int rows) override { m_operator.progress(phase, row, rows); }
  bool interruptRequested() override { return m_operator.interruptRequested(); }

  // A row's failure line; the row saved nothing.
  void rowRejected(Phase phase, int row, const std::string& line, const std::string& message);
  // A row's failure line; its member was saved as `memberId`, an
  // opening-balance entry of it was not.
  void rowPartlySaved(Phase phase, int row, const std::string& line, std::int64_t memberId,
                      const std::string& message);
  // A row left out on purpose, with its log line.
  void rowSkipped(Phase phase, const std::string& line);
  // A text cut to its column's length, with its warning line.
  void warning(Phase phase, const std::string& line);
  // Rows that saved nothing for another reason: not tried, or rolled back.
  void rowsNotImported(Phase phase, int first, int last, const std::string& reason);

  const RunTally& tally() const { return m_tally; }
  RunTally& tally() { return m_tally; }

  // From now on, keep everything until release() or discard().
  void hold() { m_holding = true; }
  void release();
  void discard();

 private:
  void deliver(std::function<void()> action);

  Operator& m_operator;
  RunObserver* m_observer;
  RunTally m_tally;
  bool m_holding = false;
  std::vector<std::function<void()>> m_held;
};

}  // namespace vip::import
