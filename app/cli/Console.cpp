/*
 * Sends log lines to stdout, and failures and notices to stderr. A progress counter is redrawn in
 * place on stderr, but only when stderr was a terminal at construction. Any line written first
 * erases a counter that is showing, so the counter never shares a line with text.
 */
#include "Console.h"

#include <unistd.h>

#include <cstdio>

#include "Interrupts.h"

namespace vip::cli {

ConsoleOperator::ConsoleOperator() : m_showProgress(isatty(STDERR_FILENO) == 1) {}

void ConsoleOperator::writeLog(const std::string& line) {
  clearProgress();
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool ConsoleOperator::interruptRequested() {
  return interruptCaught();
}

void ConsoleOperator::progress(import::Phase phase, int row, int rows) {
  if (!m_showProgress) return;
  // Redrawing every row would cost more than the rows themselves.
  if (row != 0 && row != rows && row % 97 != 0) return;
  // As the window's progress strip words it.
  std::fprintf(stderr, "\r%s %d/%d", phase == import::Phase::Categories ? "会员类别" : "会员资料",
               row, rows);
  std::fflush(stderr);
  m_progressShown = true;
}

void ConsoleOperator::printError(const std::string& text) {
  clearProgress();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ConsoleOperator::clearProgress() {
  if (!m_progressShown) return;
  // Carriage return goes back to the start of the line and ESC[K erases to its end, removing the
  // counter before the next text.
  std::fputs("\r\033[K", stderr);
  m_progressShown = false;
}

}  // namespace vip::cli
