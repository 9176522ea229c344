#pragma once

#include <functional>
#include <string>
#include <variant>

namespace vip::test {

// What a child process left: its exit status and what it wrote.
struct ChildResult {
  int status = -1;  // -1 when it did not exit (a signal ended it)
  std::string out;
  std::string err;
};

// Runs `body` in a child process that sees an empty file system of
// `kilobytes` mounted on `folder` (a mount namespace of its own; as a user
// without the right to mount, inside a user namespace of its own too), so a
// test can fill a disk without touching the machine's. The child exits with
// what `body` returns; nothing it wrote there outlives it. Returns why it
// cannot run here (no namespaces, say) instead of a result.
std::variant<ChildResult, std::string> runOnSmallFileSystem(const std::string& folder,
                                                            int kilobytes,
                                                            const std::function<int()>& body);

}  // namespace vip::test
