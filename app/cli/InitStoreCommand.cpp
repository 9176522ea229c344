/*
 * Runs the init-store subcommand. It requires --connect and parses the connection string, where a
 * malformed one is a usage error with exit 2. It then opens the backend in Create mode, where a
 * failure exits 3. Finally it creates the tables: success prints the redacted connection string
 * and exits 0, and any exception from createStore exits 1.
 */
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Options.h"
#include "common/Translate.h"
#include "store/Connection.h"
#include "store/ConnectionString.h"
#include "store/StoreError.h"
#include "store/StoreSchema.h"

namespace vip::cli {
namespace {

const char* initStoreHelp() {
  return vip::tr(
      "usage: vipimport-cli init-store --connect CONNSTR\n"
      "\n"
      "Creates the store's tables (VipCardType, VipCardMaster, VIPCardDetail,\n"
      "AutoSerialNo, Qx_SysPara) in an empty store. A store that already holds any\n"
      "of them is left untouched.\n"
      "\n"
      "  --connect CONNSTR   the store's connection string, for instance\n"
      "                      \"Provider=SQLite;Data Source=store.db\" (a new file,\n"
      "                      in WAL journal mode)\n"
      "  -h, --help          this text\n"
      "\n"
      "exit status:\n"
      "  0  the tables were created\n"
      "  1  the store already holds some of the tables, or they could not be made\n"
      "  2  usage error\n"
      "  3  the store could not be reached\n");
}

}  // namespace

int runInitStore(const std::vector<std::string>& args) {
  std::string connect;
  Options options("vipimport-cli init-store", initStoreHelp());
  options.value("--connect", connect, Options::Need::Required);
  if (const auto stop = options.parse(args)) return *stop;

  store::ConnectionString settings;
  try {
    settings = store::ConnectionString::parse(connect);
  } catch (const store::StoreError& error) {
    // The parse error goes through usageError, so it prints one line plus the help hint and exits
    // 2, like any argument mistake.
    return options.usageError(error.what());
  }

  // Store messages never carry the password.
  std::unique_ptr<store::Backend> backend;
  try {
    backend = store::openBackend(settings, store::OpenMode::Create);
  } catch (const std::exception& error) {
    // A fixed first line, then the backend's message prefixed with the command name, on a line of
    // its own.
    std::fprintf(stderr, "连接数据库失败!\nvipimport-cli init-store: %s\n", error.what());
    return 3;
  }
  try {
    store::createStore(*backend);
    const std::string done =
        vip::fill(vip::tr("Created the tables VipCardType, VipCardMaster, VIPCardDetail, "
                          "AutoSerialNo and Qx_SysPara in %1"),
                  {settings.redacted()});
    std::printf("%s\n", done.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vipimport-cli init-store: %s\n", error.what());
    // Any exception from createStore, whatever its cause, is reported here with exit 1.
    return 1;
  }
}

}  // namespace vip::cli
