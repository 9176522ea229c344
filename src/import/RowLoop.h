#pragma once

#include <optional>
#include <string>

#include "import/Operator.h"
#include "import/RowImporter.h"
#include "import/RowLog.h"
#include "store/Backend.h"
#include "store/Transaction.h"

namespace vip::import {

// Begins a transaction once another writer lets go of the store: waits as
// long as it takes, as writers to a server store wait for each other,
// unless the operator asks to stop (then false).
bool beginWhenFree(store::Backend& backend, int numberBlock,
                   std::optional<store::Transaction>& transaction, Operator& op);

// The guarded loop over the data rows of one phase: each row under its own
// guard, a failing row logged with its sheet row number and the loop going
// on. Each row is one transaction (a member is stored with every entry its
// row wants, or not at all), or, with batches, the rows of each batch share
// one; inside a rehearsal the rows run in the rehearsal's transaction.
// Every store operation runs under a savepoint of its own, so a failure
// undoes that operation alone: the log and the numbers are those of a
// record saved at a time.
class RowLoop {
 public:
  struct Setup {
    Phase phase = Phase::Categories;
    const char* failureText = "";  // "会员类别失败:", after "插入第N行"
    int rowCount = 0;              // the used range's last row
    int commitEvery = 0;           // rows per transaction; 0: a transaction per row
    bool rehearsal = false;        // inside a rehearsal's transaction, which is kept open
  };

  // The run cannot go on from `firstRowNotImported`: what it kept is what
  // was committed before that row.
  struct Stopped {
    int firstRowNotImported = 0;
    std::string message;
    // The store is gone or cannot be written; otherwise the store refused
    // the transaction itself.
    bool storeUnusable = true;
  };

  RowLoop(const Setup& setup, RowLog& log, store::Backend& backend, RowImporter& rows);

  // Runs the rows. Returns the first row not imported when the operator
  // interrupted; throws Stopped when the store is gone, unusable or refuses
  // the transaction.
  std::optional<int> run();

  int imported() const { return m_imported; }
  // Of those, the rows whose transaction committed (all of them, once the
  // loop has returned).
  int committedImported() const { return m_committedImported; }

 private:
  // Where the rows of one transaction got to.
  struct Progress {
    int done = 0;                  // the last row run
    std::optional<int> stoppedAt;  // the operator asked to stop here
  };

  std::optional<int> runRehearsed();
  // The rows first..last in one transaction.
  std::optional<int> runTransaction(int first, int last);
  // Takes the transaction, waiting while another writer holds the store;
  // false when the operator asked to stop meanwhile.
  bool begin(std::optional<store::Transaction>& transaction);
  // The rows first..last, or up to a stop the operator asks for.
  void runRows(int first, int last, Progress& progress);
  // A fast batch: its statements wait in the data layer and its log lines
  // here until they have all gone through; when one is refused, the batch
  // is rolled back and done again row by row, so the failing row is found
  // and logged exactly as without fast batches.
  void runFast(int first, int last, Progress& progress,
               std::optional<store::Transaction>& transaction);
  void runRow(int row);
  std::string failureLine(int row, const std::string& message) const;
  void rowFailed(int row, const std::string& message);
  // A row that ran but whose transaction did not commit.
  void rowNotCommitted(int row, const std::string& message);
  // The transaction cannot be kept: reports what was committed and throws.
  // `rowTried`: a row's own transaction lost the row it was taken for.
  [[noreturn]] void lose(int first, const Stopped& stopped, bool rowTried);
  bool batched() const { return m_setup.commitEvery > 0; }

  Setup m_setup;
  RowLog& m_log;
  store::Backend& m_backend;
  RowImporter& m_rows;
  int m_imported = 0;
  int m_committedImported = 0;
  int m_lastCommittedRow = 1;
  int m_lastFailedRow = 0;
};

}  // namespace vip::import
