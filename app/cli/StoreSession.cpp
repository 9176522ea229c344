/*
 * Connects an import command to its store and explains connect failures on the console. connect
 * wraps connectStore in a WaitingNotice, whose background thread names the server only when the
 * connect outlasts kPatience and someone watches the console. The notice is destroyed and its
 * thread joined before the result is examined. hintAtMissingTables is for after a failure and
 * lists the tables the store lacks.
 */
#include "StoreSession.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/Translate.h"
#include "store/BusinessDate.h"
#include "store/StoreName.h"
#include "store/StoreSchema.h"

namespace vip::cli {

namespace {

// How long a store may take to answer before a person at the terminal is
// told what is being waited for.
constexpr auto kPatience = std::chrono::seconds(2);

// Says "正在连接 SERVER…" once the connect has taken kPatience, unless it
// has ended by then.
class WaitingNotice {
 public:
  WaitingNotice(ConsoleOperator& op, std::string server) {
    // No thread is started when nobody watches the console or no server can be named, so the
    // destructor has nothing to join.
    if (!op.watched() || server.empty()) return;
    m_thread = std::thread([this, &op, server = std::move(server)] {
      std::unique_lock lock(m_mutex);
      // wait_for with a predicate returns true once m_finished is set before kPatience runs out,
      // which skips the notice; a spurious wakeup does not end the wait early.
      if (m_done.wait_for(lock, kPatience, [this] { return m_finished; })) return;
      op.printError(vip::fill(vip::tr("Connecting to %1…"), {server}));
    });
  }
  ~WaitingNotice() {
    {
      const std::lock_guard lock(m_mutex);
      // m_finished is set under the mutex, so the waiting thread cannot miss it between its check
      // and its wait.
      m_finished = true;
    }
    m_done.notify_all();
    // Joining ensures that the thread, which uses this object and op, has ended before either goes
    // away.
    if (m_thread.joinable()) m_thread.join();
  }
  WaitingNotice(const WaitingNotice&) = delete;
  WaitingNotice& operator=(const WaitingNotice&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

}  // namespace

std::string connectFailure(const std::string& reason, const std::string& connectionString) {
  const std::string server = store::storeServer(connectionString);
  // Example: reason "timeout" with server "db1" becomes "timeout (server db1)"; a reason that
  // already contains "db1" is returned unchanged.
  if (server.empty() || reason.find(server) != std::string::npos) return reason;
  return vip::fill(vip::tr("%1 (server %2)"), {reason, server});
}

bool ImportSession::connect(const std::string& connectionString, ConsoleOperator& op) {
  store::ConnectResult connected;
  {
    // The notice lives only for this block, so its message can appear only while connectStore is
    // running.
    const WaitingNotice waiting(op, store::storeServer(connectionString));
    connected = store::connectStore(connection, qryTmp, connectionString, sysDate);
  }
  if (connected.opened) return true;
  op.printError("连接数据库失败!");
  op.printError(connectFailure(connected.reason, connectionString));
  return false;
}

void hintAtMissingTables(store::Connection& connection, ConsoleOperator& op) {
  if (!connection.isOpen()) return;
  std::vector<std::string> missing;
  try {
    missing = store::missingTables(connection.backend());
  } catch (const std::exception&) {
    return;  // the store is gone too; its own message has been shown
  }
  if (missing.empty()) return;
  std::string tables;
  for (const std::string& table : missing)
    tables += (tables.empty() ? "" : ", ") + table;
  op.printError(vip::fill(vip::tr("vipimport-cli: this store lacks the program's tables (%1); "
                                  "'vipimport-cli init-store --connect CONNSTR' creates an empty "
                                  "store that has them"),
                          {tables}));
}

}  // namespace vip::cli
