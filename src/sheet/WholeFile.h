#pragma once

#include <optional>
#include <span>
#include <string>

namespace vip::sheet {

// A file that appears at its path whole or not at all. Its bytes go to an
// unnamed file in the path's folder (or, where the file system has no
// unnamed files, to a temporary name there), are made durable, and take the
// path with one rename, replacing a file there. Until commit() nothing is
// seen at the path; a file never committed leaves nothing behind.
class WholeFile {
 public:
  // Starts the file, so a folder that cannot take it fails here. Throws
  // SheetError naming `path` and the system's reason.
  explicit WholeFile(std::string path);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Writes the whole content, makes it durable and puts it at the path.
  // Throws SheetError (a full disk, say); the path then holds what it held.
  void commit(std::span<const unsigned char> bytes);

  // Why `path` cannot take a file, checked without writing one there;
  // nothing when it can.
  static std::optional<std::string> refusal(const std::string& path);

 private:
  void writeAll(std::span<const unsigned char> bytes);
  void putInPlace();
  // Gives the unnamed file a name: the path itself where that is free
  // (true), otherwise a temporary name for the rename to move (false).
  bool nameUnnamed();
  [[noreturn]] void fail(const std::string& why) const;

  std::string m_path;
  std::string m_folder;
  int m_fd = -1;
  std::string m_tempName;  // where the file has a name before its rename
};

}  // namespace vip::sheet
