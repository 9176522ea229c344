/*
 * Sends each log line, row report and count through deliver(), which runs it at once or, after
 * hold(), queues it as a closure; release() runs the queue in order and discard() drops it. The
 * closures capture the strings by value, so the caller's arguments need not outlive a hold.
 */
#include "import/RowLog.h"

namespace vip::import {

void RowLog::deliver(std::function<void()> action) {
  if (m_holding)
    m_held.push_back(std::move(action));
  else
    action();
}

void RowLog::writeLog(const std::string& line) {
  deliver([this, line] { m_operator.writeLog(line); });
}

void RowLog::rowRejected(Phase phase, int row, const std::string& line,
                         const std::string& message) {
  deliver([this, phase, row, line, message] {
    m_operator.writeLog(line);
    // Counted inside the closure, so a discarded batch leaves the tally untouched.
    m_tally.of(phase).failedRows.push_back(row);
    if (m_observer != nullptr) m_observer->rowRejected(phase, row, message);
  });
}

void RowLog::rowPartlySaved(Phase phase, int row, const std::string& line, std::int64_t memberId,
                            const std::string& message) {
  deliver([this, phase, row, line, memberId, message] {
    m_operator.writeLog(line);
    m_tally.of(phase).failedRows.push_back(row);
    if (m_observer != nullptr) m_observer->rowPartlySaved(phase, row, memberId, message);
  });
}

void RowLog::rowSkipped(Phase phase, const std::string& line) {
  deliver([this, phase, line] {
    m_operator.writeLog(line);
    ++m_tally.of(phase).skipped;
  });
}

void RowLog::warning(Phase phase, const std::string& line) {
  deliver([this, phase, line] {
    m_operator.writeLog(line);
    ++m_tally.of(phase).warnings;
  });
}

void RowLog::rowsNotImported(Phase phase, int first, int last, const std::string& reason) {
  // Nothing is queued without an observer or for an empty range (first > last).
  if (m_observer == nullptr || first > last) return;
  deliver([this, phase, first, last, reason] {
    m_observer->rowsNotImported(phase, first, last, reason);
  });
}

void RowLog::release() {
  // Holding ends first, so the released actions run directly; the queue is moved out, ready for
  // the next hold().
  m_holding = false;
  std::vector<std::function<void()>> held = std::move(m_held);
  m_held.clear();
  for (const auto& action : held)
    action();
}

void RowLog::discard() {
  m_holding = false;
  m_held.clear();
}

}  // namespace vip::import
