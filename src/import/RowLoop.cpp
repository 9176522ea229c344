#include "import/RowLoop.h"

#include <algorithm>
#include <exception>

#include "store/StoreError.h"

namespace vip::import {

RowLoop::RowLoop(const Setup& setup, RowLog& log, store::Backend& backend, RowImporter& rows)
    : m_setup(setup), m_log(log), m_backend(backend), m_rows(rows) {}

std::optional<int> RowLoop::run() {
  if (m_setup.rehearsal) return runRehearsed();
  const int size = batched() ? m_setup.commitEvery : 1;
  for (int first = 2; first <= m_setup.rowCount; first += size) {
    const int last = std::min(m_setup.rowCount, first + size - 1);
    if (const auto stoppedAt = runTransaction(first, last)) return stoppedAt;
  }
  return std::nullopt;
}

// Nothing is committed inside a rehearsal: its transaction is the caller's
// and is rolled back at the end.
std::optional<int> RowLoop::runRehearsed() {
  Progress progress{1, {}};
  runRows(2, m_setup.rowCount, progress);
  return progress.stoppedAt;
}

std::optional<int> RowLoop::runTransaction(int first, int last) {
  const int importedBefore = m_imported;
  Progress progress{first - 1, {}};
  try {
    std::optional<store::Transaction> transaction;
    if (!begin(transaction)) return first;
    if (batched() && m_backend.supportsFastBatches())
      runFast(first, last, progress, transaction);
    else
      runRows(first, last, progress);
    if (!transaction) return progress.stoppedAt;  // interrupted while waiting to begin again
    transaction->commit();
  } catch (const Stopped& stopped) {
    m_imported = importedBefore;
    lose(first, stopped, true);
  } catch (const store::StoreError& failure) {
    m_imported = importedBefore;
    // The row's transaction could not begin or commit. A commit the store
    // refuses for the row's own sake (not a store that is gone) fails that
    // row alone, as its save would have.
    const bool rowTried = progress.stoppedAt != first;
    if (!batched() && !failure.storeUnusable() && progress.done == first) {
      rowNotCommitted(first, failure.what());
    } else {
      lose(first, Stopped{progress.done + 1, failure.what(), failure.storeUnusable()}, rowTried);
    }
  }
  m_committedImported = m_imported;
  m_lastCommittedRow = std::max(m_lastCommittedRow, progress.done);
  return progress.stoppedAt;
}

bool beginWhenFree(store::Backend& backend, int numberBlock,
                   std::optional<store::Transaction>& transaction, Operator& op) {
  for (;;) {
    try {
      transaction.emplace(backend, numberBlock);
      return true;
    } catch (const store::StoreError& failure) {
      if (failure.kind() != store::StoreError::Kind::Retryable) throw;
    }
    if (op.interruptRequested()) return false;
    op.processEvents();
  }
}

bool RowLoop::begin(std::optional<store::Transaction>& transaction) {
  return beginWhenFree(m_backend, batched() ? m_setup.commitEvery : 1, transaction, m_log);
}

void RowLoop::runRows(int first, int last, Progress& progress) {
  for (int row = first; row <= last && !m_backend.transactionBroken(); ++row) {
    // A stop asked for during a row takes effect once that row is done.
    if (m_log.interruptRequested()) {
      progress.stoppedAt = row;
      return;
    }
    runRow(row);
    progress.done = row;
  }
}

void RowLoop::runFast(int first, int last, Progress& progress,
                      std::optional<store::Transaction>& transaction) {
  const int importedBefore = m_imported;
  m_backend.setFastBatches(true);
  m_log.hold();
  runRows(first, last, progress);
  if (!m_backend.transactionBroken()) {
    try {
      m_backend.flushInserts();
    } catch (const store::StoreError& failure) {
      if (failure.storeUnusable()) throw Stopped{progress.done + 1, failure.what(), true};
    }
  }
  if (!m_backend.transactionBroken()) {
    m_log.release();
    return;
  }
  // Row by row: the rows already tried once, then the rest.
  m_log.discard();
  m_imported = importedBefore;
  transaction.reset();
  if (!begin(transaction)) {
    progress.stoppedAt = first;
    progress.done = first - 1;
    return;
  }
  m_backend.setFastBatches(false);
  const int tried = progress.done;
  for (int row = first; row <= tried; ++row)
    runRow(row);
  if (!progress.stoppedAt) runRows(tried + 1, last, progress);
}

void RowLoop::runRow(int row) {
  try {
    m_log.processEvents();
    m_log.progress(m_setup.phase, row - 1, m_setup.rowCount > 1 ? m_setup.rowCount - 1 : 0);
    if (m_rows.import(row) == RowImporter::Result::Imported) ++m_imported;
  } catch (const store::StoreError& failure) {
    rowFailed(row, failure.what());
    // A store that is gone or cannot be written fails every later row.
    if (failure.storeUnusable()) throw Stopped{row, failure.what(), true};
  } catch (const std::exception& failure) {
    rowFailed(row, failure.what());
  }
}

std::string RowLoop::failureLine(int row, const std::string& message) const {
  return "插入第" + std::to_string(row) + "行" + m_setup.failureText + message;
}

void RowLoop::rowFailed(int row, const std::string& message) {
  // Nothing of a failed row may reach the store with the next one.
  m_rows.discard();
  if (const auto member = m_rows.savedRecord())
    m_log.rowPartlySaved(m_setup.phase, row, failureLine(row, message), *member, message);
  else
    m_log.rowRejected(m_setup.phase, row, failureLine(row, message), message);
  m_lastFailedRow = row;
}

void RowLoop::rowNotCommitted(int row, const std::string& message) {
  // Whatever the row saved went with its transaction. A row that logged its
  // failure already keeps that line.
  m_rows.discard();
  if (m_lastFailedRow == row) {
    m_log.rowsNotImported(m_setup.phase, row, row, message);
    return;
  }
  m_log.rowRejected(m_setup.phase, row, failureLine(row, message), message);
  m_lastFailedRow = row;
}

void RowLoop::lose(int first, const Stopped& stopped, bool rowTried) {
  if (!batched()) {
    // The row fails with the store's message; a member it had saved before
    // the failure is not kept either.
    if (rowTried) rowNotCommitted(first, stopped.message);
    throw Stopped{first, stopped.message, stopped.storeUnusable};
  }
  m_log.release();
  m_log.rowsNotImported(m_setup.phase, first, stopped.firstRowNotImported - 1,
                        "所在批次未提交,已回滚");
  m_log.writeLog("已提交至第" + std::to_string(m_lastCommittedRow) + "行");
  throw Stopped{m_lastCommittedRow + 1, stopped.message, stopped.storeUnusable};
}

}  // namespace vip::import
