// The TDS servers the test programs share under CTest:
//   vip_tds_fixture start FILE   starts them and describes them in FILE
//   vip_tds_fixture stop FILE    stops the servers FILE describes
// Without a Babelfish build nothing starts and the SQL Server tests skip
// themselves, saying why.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "TdsServer.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fputs("usage: vip_tds_fixture start|stop FILE\n", stderr);
    return 2;
  }
  std::string failure;
  if (std::strcmp(argv[1], "stop") == 0) {
    if (!std::filesystem::exists(argv[2])) return 0;
    if (vip::test::TdsServer::stopDetached(argv[2], failure)) return 0;
    std::fprintf(stderr, "vip_tds_fixture stop: %s\n", failure.c_str());
    return 1;
  }
  std::filesystem::remove(argv[2]);
  const std::string missing = vip::test::TdsServer::buildMissing();
  if (!missing.empty()) {
    std::printf("SQL Server tests skipped: %s\n", missing.c_str());
    return 0;
  }
  if (vip::test::TdsServer::startDetached(argv[2], failure)) return 0;
  std::fprintf(stderr, "vip_tds_fixture start: %s\n", failure.c_str());
  return 1;
}
