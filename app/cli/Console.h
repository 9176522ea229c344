#pragma once

#include <string>

#include "import/Operator.h"

namespace vip::cli {

// The command line as the import's operator: log lines to stdout, notices
// and failures to stderr, progress only where a person watches stderr.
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

 private:
  void clearProgress();

  bool m_showProgress;
  bool m_progressShown = false;
};

}  // namespace vip::cli
