/*
 * Runs the built command-line program as a child process for the tests. The constructor creates
 * two unlinked temporary files for stdout and stderr, and optionally a pseudo terminal for stderr.
 * It then forks, redirects the child's streams, optionally switches the child to another account,
 * sets the locale and execs VIP_CLI. The parent can poll the stdout file through running() and
 * waitForOutput(), signal the child, and then call finish() to reap it and collect both files plus
 * whatever the terminal's master side still holds. runCli wraps the whole sequence for a run that
 * goes to its end.
 */
#include "import/CliRun.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vip::test {

namespace {

// Splits on '\n' only, so a trailing newline adds no empty last line. For example "a\nb\n" gives
// {"a","b"}, "a\n\nb" keeps the empty middle line, and "" gives no lines; a terminal's '\r' stays
// on each line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The name is unlinked at once, so the open descriptor is the only handle and the file disappears
// when it is closed; the result is -1 when mkstemp fails.
int tempFile() {
  char name[] = "/tmp/vipimport-cli-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

// In the child: becomes `account`; false when it cannot.
bool becomeAccount(const std::string& account) {
  // An empty account keeps the current user and counts as success.
  if (account.empty()) return true;
  const passwd* pw = ::getpwnam(account.c_str());
  if (pw == nullptr) return false;
  gid_t gid = pw->pw_gid;
  // Only for the account named nobody, the group nogroup replaces the primary group, and only when
  // that group exists.
  if (const group* gr = ::getgrnam("nogroup"); gr != nullptr && account == "nobody")
    gid = gr->gr_gid;
  // Supplementary groups and the group are set before the user, because after setuid a process
  // without root can no longer change its groups; the first failing call short-circuits to false.
  return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(pw->pw_uid) == 0;
}

}  // namespace

std::vector<std::string> CliResult::outLines() const {
  return splitLines(out);
}
std::vector<std::string> CliResult::errLines() const {
  return splitLines(err);
}

CliProcess::CliProcess(const std::vector<std::string>& args, const std::string& account,
                       const CliSetting& setting)
    : m_out(tempFile()), m_err(tempFile()) {
  // Without both capture files no child is started, so m_pid stays -1 and finish() reports the
  // missing file.
  if (m_out < 0 || m_err < 0) return;
  int terminalSide = -1;
  // A pseudo terminal that cannot be opened also returns before forking.
  if (setting.stderrTerminal && openpty(&m_terminal, &terminalSide, nullptr, nullptr, nullptr) != 0)
    return;
  std::vector<std::string> argv{VIP_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  // cargv points into argv's strings, so argv must live until execv; the trailing null pointer
  // ends the list as execv requires.
  std::vector<char*> cargv;
  for (std::string& arg : argv)
    cargv.push_back(arg.data());
  cargv.push_back(nullptr);

  m_pid = fork();
  if (m_pid == 0) {
    // stdin reads /dev/null so the program never waits for input.
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(m_out, STDOUT_FILENO);
    // stderr goes to the terminal's slave side when one was opened, and otherwise to the temporary
    // file.
    dup2(terminalSide >= 0 ? terminalSide : m_err, STDERR_FILENO);
    // Exit status 126 marks an account that could not be taken, apart from 127 for a failed exec.
    if (!becomeAccount(account)) _exit(126);
    // These variables take precedence over LANG, so removing them leaves setting.lang alone to
    // choose the message language.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
      unsetenv(name);
    setenv("LANG", setting.lang.c_str(), 1);
    execv(VIP_CLI, cargv.data());
    // Reached only when execv fails; _exit skips the atexit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // The parent drops its copy of the slave side, so once the child exits, reads on the master side
  // end instead of blocking.
  if (terminalSide >= 0) close(terminalSide);
}

CliProcess::~CliProcess() {
  // A child that finish() has not reaped is killed and reaped here, so no process or zombie
  // outlives the object.
  if (m_pid > 0 && !m_finished) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  if (m_out >= 0) close(m_out);
  if (m_err >= 0) close(m_err);
  if (m_terminal >= 0) close(m_terminal);
}

// Reads from offset 0 with pread in 64 KiB chunks until pread returns 0 or fails; pread leaves the
// shared file offset that the child writes at untouched.
std::string CliProcess::readAll(int fd) const {
  std::string text;
  char buffer[65536];
  off_t at = 0;
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Polls every 5 ms. Once the child is seen to have ended, stdout is read one last time, because
// the text may have been written just before the exit.
bool CliProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (readAll(m_out).find(text) != std::string::npos) return true;
    if (!running()) return readAll(m_out).find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// waitid with WNOHANG leaves si_pid at zero while the child has not exited, which is what marks it
// as running.
bool CliProcess::running() const {
  if (m_pid <= 0) return false;
  siginfo_t info{};
  // WNOWAIT: the exit status stays for finish().
  return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

void CliProcess::signal(int number) const {
  if (m_pid > 0) ::kill(m_pid, number);
}

CliResult CliProcess::finish() {
  CliResult result;
  if (m_out < 0 || m_err < 0) {
    result.err = "cannot create a temporary file";
    return result;
  }
  int status = 0;
  // status stays -1 and signal 0 unless waitpid reaps the child; a child ended by a signal fills
  // signal rather than status.
  if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid) {
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  // Marked finished so that the destructor does not kill an already reaped process id.
  m_finished = true;
  result.out = readAll(m_out);
  result.err = readAll(m_err);
  // The terminal keeps what the program wrote until it is read; with the
  // program gone, a read past it fails.
  char buffer[4096];
  for (ssize_t n; m_terminal >= 0 && (n = read(m_terminal, buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<std::size_t>(n));
  return result;
}

CliResult runCli(const std::vector<std::string>& args, const CliSetting& setting) {
  // The temporary CliProcess is destroyed after finish() returns, which closes its files.
  return CliProcess(args, {}, setting).finish();
}

}  // namespace vip::test
