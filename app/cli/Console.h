#pragma once

#include <string>

#include "import/Operator.h"

namespace vip::cli {

// The command line as the import's operator: log lines to stdout, notices
// and failures to stderr, progress only where a person watches stderr. It
// counts the lines that say a row failed or a text was cut.
class ConsoleOperator : public import::Operator {
 public:
  ConsoleOperator();

  void writeLog(const std::string& line) override;
  void msgBox(const std::string& text) override { printError(text); }
  void processEvents() override {}
  void importStarted() override {}
  bool interruptRequested() override;
  void progress(import::Phase phase, int row, int rows) override;

  void printError(const std::string& text);
  // Whether stderr is a terminal, where a person reads it as it comes.
  bool watched() const { return m_showProgress; }
  // Lines "插入第…失败:…" and "警告:…" written so far.
  int rowFailures() const { return m_rowFailures; }
  int warnings() const { return m_warnings; }

 private:
  void clearProgress();

  bool m_showProgress;
  bool m_progressShown = false;
  int m_rowFailures = 0;
  int m_warnings = 0;
};

}  // namespace vip::cli
