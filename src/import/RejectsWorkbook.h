#pragma once

#include <map>
#include <string>
#include <vector>

#include "import/RunObserver.h"

namespace vip::import {

// The workbooks of the rows to fix, written as each phase ends:
// NAME.categories.xlsx and NAME.members.xlsx, each only where its phase had
// rows that did not import whole. Sheet 1 "未导入" holds the phase's title row
// as read and then every row that saved nothing, every cell of the type it
// had (a number, a date with a date format, a text), then two columns the
// import ignores: "原行号", the sheet row the cells came from, and
// "失败原因", the failure's message. Fixed and imported again as it stands,
// it finishes the job. Sheet 2 "已部分导入" holds the member rows whose record
// was saved but whose opening-balance entry failed, with the member's
// VCM_ID; those must not be imported again whole, and its first row says
// so. The title rows stay in view.
//
// A text longer than a cell holds is cut, and the row's reason says which
// column and how long it was. One run's workbooks are one set: finish()
// removes a workbook of the set that the run did not write, so no older
// run's workbook passes for this one's. A workbook appears whole or not at
// all; one that cannot be written is reported by failure(), never thrown.
class RejectsWorkbook final : public RunObserver {
 public:
  // `name` is NAME, with or without a trailing ".xlsx".
  explicit RejectsWorkbook(const std::string& name);

  // Where the workbook of a phase goes.
  std::string pathOf(Phase phase) const;
  // The workbooks written so far.
  const std::vector<std::string>& written() const { return m_written; }
  // Why a workbook could not be written (or an older one removed); "" while
  // all went well.
  const std::string& failure() const { return m_failure; }
  // The run is over: removes each workbook of the set it did not write.
  void finish();

  void phaseStarted(Phase phase, const std::string& path, const sheet::Workbook& workbook) override;
  void rowRejected(Phase phase, int row, const std::string& message) override;
  void rowPartlySaved(Phase phase, int row, std::int64_t memberId,
                      const std::string& message) override;
  void rowsNotImported(Phase phase, int first, int last, const std::string& reason) override;
  void phaseEnded(Phase phase, const sheet::Workbook& workbook) override;

 private:
  struct Partial {
    std::string memberId;
    std::string message;
  };
  struct Range {
    int first = 0;
    int last = 0;
    std::string reason;
  };
  // The reason a row saved nothing; nullptr where it did.
  const std::string* reasonFor(int row) const;
  void write(Phase phase, const sheet::Workbook& workbook);
  void noteFailure(const std::string& why);

  std::string m_base;
  // Of the phase going on: only the reasons, by sheet row; the cells are
  // read again from the workbook, in one pass, when the phase ends.
  std::map<int, std::string> m_rejected;
  std::vector<Range> m_notImported;
  std::map<int, Partial> m_partial;
  std::vector<std::string> m_written;
  std::string m_failure;
};

}  // namespace vip::import
