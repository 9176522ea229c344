#include "Interrupts.h"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace vip::cli {

namespace {

volatile std::sig_atomic_t g_interrupt = 0;

extern "C" void onInterrupt(int number) {
  if (g_interrupt != 0) {
    std::signal(number, SIG_DFL);
    std::raise(number);
    return;
  }
  g_interrupt = number;
}

}  // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // The row in progress carries on: its store calls are not cut short.
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGINT, SIGTERM, SIGHUP})
    sigaction(number, &action, nullptr);
}

bool interruptCaught() {
  return g_interrupt != 0;
}

}  // namespace vip::cli
