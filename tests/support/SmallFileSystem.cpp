/*
 * Runs a callback in a forked child that has a tmpfs of a chosen size mounted over a folder in a
 * mount namespace of its own, entering a user namespace first when the process is not root. The
 * child's stdout and stderr go into unnamed scratch files, and a third scratch file carries the
 * reason if the mount cannot be set up. The parent waits for the child, then reads all three back
 * through the descriptors it shares with it.
 */
#include "SmallFileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vip::test {

namespace {

// The name is unlinked at once, so the file lives only as long as its descriptors, which a forked
// child inherits; -1 when mkstemp fails.
int scratchFile() {
  char name[] = "/tmp/vipimport-child-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::unlink(name);
  return fd;
}

// pread from offset 0 rather than read, because the child's writes moved the offset of the file
// description it shares with the parent to the end.
std::string readAll(int fd) {
  std::string text;
  char buffer[65536];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

bool writeFile(const char* path, const std::string& text) {
  // No O_CREAT, so only files that already exist, such as those under /proc, are written; true
  // only if a single write took the whole text.
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return whole;
}

// In the child: a mount namespace of its own with the small file system on
// `folder`. The reason it cannot be had, or "".
std::string enterSmallFileSystem(const std::string& folder, int kilobytes) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (uid == 0) {
    // Root may mount already, so a mount namespace alone is enough.
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no user namespace for a test mount: ") + std::strerror(errno);
    // The kernel refuses gid_map from an unprivileged process until setgroups is denied, so that
    // write comes first; each map makes the caller's id 0 inside, one id wide.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return std::string("cannot map the user into its namespace: ") + std::strerror(errno);
  }
  // Making every mount private keeps the tmpfs mounted below from propagating into the parent's
  // namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  // For kilobytes 64 the option reads size=64k.
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("cannot mount a small file system: ") + std::strerror(errno);
  return {};
}

}  // namespace

std::variant<ChildResult, std::string> runOnSmallFileSystem(const std::string& folder,
                                                            int kilobytes,
                                                            const std::function<int()>& body) {
  const int out = scratchFile();
  const int err = scratchFile();
  const int why = scratchFile();
  if (out < 0 || err < 0 || why < 0) return std::string("cannot create a scratch file");
  // Flushed before fork so output still buffered in the parent is not written a second time by the
  // child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (const std::string reason = enterSmallFileSystem(folder, kilobytes); !reason.empty()) {
      // _exit rather than exit, so the child runs none of the parent's atexit handlers or static
      // destructors; the parent returns the reason it finds in the scratch file instead of the
      // status.
      [[maybe_unused]] const ssize_t n = ::write(why, reason.data(), reason.size());
      ::_exit(125);
    }
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    const int status = body();
    // _exit does not flush stdio, so what body printed is flushed into the scratch files first.
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return std::string("cannot start a child");
  ChildResult result;
  // A child ended by a signal reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readAll(out);
  result.err = readAll(err);
  const std::string reason = readAll(why);
  for (const int fd : {out, err, why})
    ::close(fd);
  if (!reason.empty()) return reason;
  return result;
}

}  // namespace vip::test
