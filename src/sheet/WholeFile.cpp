#include "sheet/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "common/Messages.h"
#include "sheet/SheetError.h"

namespace vip::sheet {

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string systemReason(int error) {
  return std::strerror(error);
}

// The file creation mask, read without changing it (umask() would, for a
// moment, for every thread of the program).
mode_t creationMask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(&line[6], nullptr, 8));
  }
  return 022;
}

// A file system without unnamed files says so in one of these ways.
bool unnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int openUnnamed(const std::string& folder) {
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// A new, empty file of a name of its own in `folder`; -1 with errno set.
int openTemporary(const std::string& folder, std::string& name) {
  name = folder + "/.vipimport-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    name.clear();
    return -1;
  }
  ::fchmod(fd, 0666 & ~creationMask());
  return fd;
}

std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(8, ' ');
  for (char& c : suffix)
    c = kLetters[pick(random)];
  return suffix;
}

// Whether the folder lets us make files in it.
std::optional<std::string> folderRefusal(const std::string& folder) {
  int fd = openUnnamed(folder);
  if (fd < 0 && unnamedFilesUnsupported(errno)) {
    std::string name;
    fd = openTemporary(folder, name);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return systemReason(errno);
  ::close(fd);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WholeFile::refusal(const std::string& path) {
  // Checked without making anything at the path: a program stopped here
  // must not leave an empty file there.
  if (path.empty() || path.back() == '/') return systemReason(EISDIR);
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return systemReason(EISDIR);
  } else if (errno != ENOENT) {
    return systemReason(errno);  // a name too long, a file where a folder should be, …
  }
  return folderRefusal(folderOf(path));
}

WholeFile::WholeFile(std::string path) : m_path(std::move(path)), m_folder(folderOf(m_path)) {
  if (const auto why = refusal(m_path)) fail(*why);
  m_fd = openUnnamed(m_folder);
  // Without unnamed files the temporary name is made at commit(), so that
  // a program stopped before then leaves nothing.
  if (m_fd < 0 && !unnamedFilesUnsupported(errno)) fail(systemReason(errno));
}

WholeFile::~WholeFile() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_tempName.empty()) ::unlink(m_tempName.c_str());
}

void WholeFile::commit(std::span<const unsigned char> bytes) {
  if (m_fd < 0) m_fd = openTemporary(m_folder, m_tempName);
  if (m_fd < 0) fail(systemReason(errno));
  writeAll(bytes);
  putInPlace();
}

void WholeFile::writeAll(std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail(systemReason(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // A power loss after the rename must not find the rename without the bytes.
  if (::fsync(m_fd) != 0) fail(systemReason(errno));
}

void WholeFile::putInPlace() {
  const bool atPath = m_tempName.empty() && nameUnnamed();
  if (!atPath && ::rename(m_tempName.c_str(), m_path.c_str()) != 0) fail(systemReason(errno));
  m_tempName.clear();
  ::close(m_fd);
  m_fd = -1;
  // The new name lasts once the folder is on disk too.
  const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

bool WholeFile::nameUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
  const auto link = [&](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  if (link(m_path)) return true;
  if (errno != EEXIST) fail(systemReason(errno));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = m_folder + "/.vipimport-" + randomSuffix();
    if (link(name)) {
      m_tempName = name;
      return false;
    }
    if (errno != EEXIST) fail(systemReason(errno));
  }
  fail(systemReason(EEXIST));
}

void WholeFile::fail(const std::string& why) const {
  throw SheetError(SheetError::Kind::CannotWrite,
                   "Cannot write the workbook '" + vip::messageText(m_path) + "': " + why);
}

}  // namespace vip::sheet
