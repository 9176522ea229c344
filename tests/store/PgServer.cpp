/*
 * Runs a throw-away PostgreSQL cluster for the tests. It finds the newest installed server
 * binaries, makes a fresh folder under /tmp, runs initdb and then postgres as child processes on a
 * free loopback port, and polls through an admin session until the server answers. instance()
 * either attaches to a server described in a shared file, which startDetached writes and
 * stopDetached ends, or starts one that lives with the program. isolated() gives a private server
 * whenever a shared one is configured. Only a process that started and owns a server stops it and
 * removes its folder; attached users and forked children leave it alone.
 */
#include "PgServer.h"

#include "AdminSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace vip::test {
namespace {

constexpr const char* kUser = "vip";
// Only for the throw-away cluster; host connections need it.
constexpr const char* kPassword = "pgtest-Zq81";

// VIP_PG_BIN wins when set. Otherwise the numbered folders holding bin/postgres are compared and
// the highest is kept, e.g. 14 and 16 give /usr/lib/postgresql/16/bin. atoi gives 0 for other
// names, so they never win. An unreadable folder sets ec and yields no entries, so the result is
// empty.
std::string findBinDir() {
  if (const char* env = std::getenv("VIP_PG_BIN")) return env;
  std::string best;
  int bestVersion = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > bestVersion && fs::exists(entry.path() / "bin" / "postgres")) {
      bestVersion = version;
      best = (entry.path() / "bin").string();
    }
  }
  return best;
}

// With switchUser false the children keep this process's identity and uid/gid are ignored.
struct Account {
  bool switchUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// PostgreSQL refuses to run as root: as root, run it as "nobody".
Account serverAccount() {
  Account account;
  if (::geteuid() != 0) return account;
  const passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr) return account;
  account.switchUser = true;
  account.uid = pw->pw_uid;
  account.gid = pw->pw_gid;
  // nogroup, when it exists, replaces the primary group of nobody.
  if (const group* gr = ::getgrnam("nogroup")) account.gid = gr->gr_gid;
  return account;
}

// Forks and execs `argv` as the server account with output to `logPath`.
// With `dieWithParent` the child gets SIGQUIT (immediate shutdown) when this
// program ends without stopping it.
pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath,
            const Account& account, bool dieWithParent) {
  // Pointers into the caller's strings, ended by nullptr. execv does no PATH search, so argv[0]
  // must be a full path.
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // O_CLOEXEC keeps this descriptor out of the new program. Only the stdout/stderr copies made
  // with dup2 in the child survive the exec.
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return -1;
  if (account.switchUser && ::fchown(log, account.uid, account.gid) != 0) {
    ::close(log);
    return -1;
  }
  // Taken before fork so the child can tell whether its parent already died before the death
  // signal was armed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    if (account.switchUser) {
      // Supplementary groups and the group are changed before the user, because after setuid the
      // process could no longer change them. Exit 126 marks a failed switch, and 127 a failed
      // exec.
      if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 ||
          ::setuid(account.uid) != 0) {
        ::_exit(126);
      }
    }
    // Set after the change of user, which clears it.
    if (dieWithParent) {
      ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
      if (::getppid() != parent) ::_exit(1);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(log);
  // A failed fork also returns -1 here, so callers check pid < 0 in both cases.
  return pid;
}

// Waits up to `timeout` for `pid`; true when it exited (status in `status`).
bool waitFor(pid_t pid, std::chrono::milliseconds timeout, int& status) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A waitpid error, such as a child already reaped, counts as exited, and status then keeps its
    // previous value.
    if (r == pid || r < 0) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Folders of test servers whose program was killed (its server then quits
// with it, but the folder stays): older than ten minutes and without a
// running postmaster.
void removeAbandonedClusters() {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
    // Only folders with the vip-pg- prefix that mkdtemp uses below are considered.
    if (entry.path().filename().string().rfind("vip-pg-", 0) != 0) continue;
    const auto modified = fs::last_write_time(entry.path(), ec);
    if (ec || now - modified < std::chrono::minutes(10)) continue;
    std::ifstream pidFile(entry.path() / "data" / "postmaster.pid");
    long pid = 0;
    // Signal 0 only probes whether the process exists. EPERM means it exists under another user,
    // such as nobody, so the folder is kept. A missing or unreadable pid file lets the folder be
    // removed.
    if (pidFile >> pid && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
      continue;
    }
    fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

// An empty result, for an unset or empty VIP_SHARED_SERVERS, means no shared server is configured.
std::string sharedServerFile(const char* name) {
  const char* folder = std::getenv("VIP_SHARED_SERVERS");
  if (folder == nullptr || *folder == 0) return {};
  return std::string(folder) + "/" + name;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. Any failure
// returns 0, which callers treat as no port.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// Each branch has its own static. The environment at each call picks which one is returned, and
// each is built on its first use.
PgServer& PgServer::instance() {
  if (const std::string shared = sharedServerFile("pg-shared-server.txt"); !shared.empty()) {
    static PgServer server{shared};
    return server;
  }
  static PgServer server(Lifetime::WithProgram);
  return server;
}

PgServer& PgServer::isolated() {
  if (sharedServerFile("pg-shared-server.txt").empty()) return instance();
  static PgServer server(Lifetime::WithProgram);
  return server;
}

// Reads "port pid root version" as startDetached wrote it. The version is the rest of the line, so
// it may hold spaces. m_attached makes stop() and the destructor leave the server running.
PgServer::PgServer(const std::string& describedIn) : m_owner(::getpid()), m_attached(true) {
  std::ifstream in(describedIn);
  long pid = 0;
  if (!(in >> m_port >> pid >> m_root) || !std::getline(in >> std::ws, m_version) || m_port <= 0) {
    m_failure = "the shared test server is not described in " + describedIn;
    return;
  }
  m_pid = static_cast<pid_t>(pid);
  std::printf("PostgreSQL tests run against %s\n", description().c_str());
  std::fflush(stdout);
}

// Detached lifetime means postgres gets no death signal tied to this program. m_attached is set
// only after the description is written. On the failure paths the local's destructor still stops
// the server and deletes its folder.
bool PgServer::startDetached(const std::string& describeIn, std::string& failure) {
  PgServer server(Lifetime::Detached);
  if (!server.running()) {
    failure = server.failure();
    return false;
  }
  std::ofstream out(describeIn);
  out << server.m_port << ' ' << server.m_pid << ' ' << server.m_root << ' ' << server.m_version
      << '\n';
  if (!out) {
    failure = "cannot write " + describeIn;
    return false;
  }
  std::printf("PostgreSQL tests run against %s\n", server.description().c_str());
  // The server stays up for the test programs; stopDetached() ends it.
  server.m_attached = true;
  return true;
}

// The server is not this process's child, so waitpid cannot be used. kill(pid, 0) is polled for up
// to 30 s, then SIGKILL follows. This returns true even when removing the files fails.
bool PgServer::stopDetached(const std::string& describedIn, std::string& failure) {
  PgServer server{describedIn};
  if (!server.failure().empty()) {
    failure = server.failure();
    return false;
  }
  ::kill(server.m_pid, SIGINT);  // fast shutdown
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::kill(server.m_pid, 0) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (::kill(server.m_pid, 0) == 0) ::kill(server.m_pid, SIGKILL);
  std::error_code ec;
  fs::remove_all(server.m_root, ec);
  fs::remove(describedIn, ec);
  return true;
}

// Steps in order: binaries, cleanup of abandoned folders, a fresh folder, initdb, postmaster. The
// first failure leaves its reason in m_failure, and stop() ends a postmaster that may already be
// running.
PgServer::PgServer(Lifetime lifetime) : m_owner(::getpid()), m_lifetime(lifetime) {
  m_binDir = findBinDir();
  if (m_binDir.empty()) {
    m_failure = "no PostgreSQL server binaries under /usr/lib/postgresql (scripts/install-deps)";
    return;
  }
  removeAbandonedClusters();
  char pattern[] = "/tmp/vip-pg-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    m_failure = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return;
  }
  m_root = pattern;
  if (!initCluster() || !startPostmaster()) {
    stop();
    return;
  }
  std::printf("PostgreSQL tests run against %s\n", description().c_str());
  std::fflush(stdout);
}

PgServer::~PgServer() {
  // A forked child (a concurrency test's worker) must not stop the server,
  // nor may a program stop a server it only uses.
  if (::getpid() != m_owner || m_attached) return;
  stop();
  if (!m_root.empty()) {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
}

std::string PgServer::description() const {
  return "PostgreSQL " + m_version + " at 127.0.0.1:" + std::to_string(m_port);
}

// initdb runs as the server account, so the folder and the password file must belong to it first.
// Local-socket logins are trusted, and TCP logins need the password. The file is deleted only
// after a successful initdb.
bool PgServer::initCluster() {
  const Account account = serverAccount();
  if (account.switchUser && ::chown(m_root.c_str(), account.uid, account.gid) != 0) {
    m_failure = "cannot hand " + m_root + " to the server account: " + std::strerror(errno);
    return false;
  }
  const std::string pwfile = m_root + "/pwfile";
  {
    std::ofstream out(pwfile);
    out << kPassword << "\n";
  }
  if (account.switchUser && ::chown(pwfile.c_str(), account.uid, account.gid) != 0) {
    m_failure = "cannot hand the password file to the server account";
    return false;
  }
  const pid_t pid = spawn({m_binDir + "/initdb", "-D", m_root + "/data", "-U", kUser,
                           "--pwfile=" + pwfile, "--auth-local=trust", "--auth-host=scram-sha-256",
                           "--encoding=UTF8", "--locale=C", "--no-sync"},
                          m_root + "/initdb.log", account, false);
  int status = 0;
  if (pid < 0 || !waitFor(pid, std::chrono::seconds(120), status) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    if (pid > 0) ::kill(pid, SIGKILL);
    m_failure = m_binDir + "/initdb failed (status " + std::to_string(status) + "): " + logTail();
    return false;
  }
  fs::remove(pwfile);
  return true;
}

bool PgServer::startPostmaster() {
  const Account account = serverAccount();
  // A restart keeps the earlier port, so connection strings handed out before stay valid.
  if (m_port == 0) m_port = freeLoopbackPort();
  if (m_port == 0) {
    m_failure = "no free port on 127.0.0.1";
    return false;
  }
  // -k puts the Unix socket in the cluster folder. fsync and full_page_writes off speed up a
  // cluster whose data is thrown away.
  m_pid = spawn({m_binDir + "/postgres", "-D", m_root + "/data", "-p", std::to_string(m_port), "-k",
                 m_root, "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c",
                 "full_page_writes=off", "-c", "max_connections=60"},
                m_root + "/server.log", account, m_lifetime == Lifetime::WithProgram);
  if (m_pid < 0) {
    m_failure = "cannot start postgres";
    return false;
  }
  return waitUntilReady();
}

// Polls every 100 ms for up to 60 s. A successful "SHOW server_version" both proves readiness and
// fills m_version. A postmaster that already exited ends the wait early with the log tail.
bool PgServer::waitUntilReady() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string lastError;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      m_failure = "postgres exited at start: " + logTail();
      return false;
    }
    AdminSession session(odbcConnectionString("postgres"));
    if (session.connected()) {
      std::string version;
      if (session.run("SHOW server_version", version)) {
        m_version = version;
        return true;
      }
      lastError = session.error();
    } else {
      lastError = session.error();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  m_failure = "postgres did not accept connections: " + lastError + " " + logTail();
  return false;
}

// Attached or never-started servers are not signalled. SIGINT gets 30 s, then SIGKILL gets 5 s
// more. Setting m_pid to -1 makes a second call a no-op.
void PgServer::stop() {
  if (m_pid <= 0 || m_attached) return;
  ::kill(m_pid, SIGINT);  // fast shutdown: clients are disconnected
  int status = 0;
  if (!waitFor(m_pid, std::chrono::seconds(30), status)) {
    ::kill(m_pid, SIGKILL);
    waitFor(m_pid, std::chrono::seconds(5), status);
  }
  m_pid = -1;
}

// The data folder and m_port are kept, so the same cluster comes back on the same port.
bool PgServer::restart() {
  stop();
  m_failure.clear();
  return startPostmaster();
}

// Both logs joined. Anything beyond the last 2000 characters is dropped behind "...".
std::string PgServer::logTail() const {
  std::string text;
  for (const char* name : {"/initdb.log", "/server.log"}) {
    std::ifstream in(m_root + name);
    std::stringstream buffer;
    buffer << in.rdbuf();
    text += buffer.str();
  }
  if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
  return text;
}

// The plain ODBC form used by AdminSession. connectionString() gives the MSDASQL form that the
// store under test parses.
std::string PgServer::odbcConnectionString(const std::string& database) const {
  return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(m_port) +
         ";Database=" + database + ";Uid=" + kUser + ";Pwd=" + kPassword + ";";
}

std::string PgServer::connectionString(const std::string& database) const {
  return "Provider=MSDASQL;Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=" +
         std::to_string(m_port) + ";Database=" + database + ";Uid=" + kUser + ";Pwd=" + kPassword;
}

std::string PgServer::connectionString(const std::string& database, const std::string& user,
                                       const std::string& password) const {
  return "Provider=MSDASQL;Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=" +
         std::to_string(m_port) + ";Database=" + database + ";Uid=" + user + ";Pwd=" + password;
}

// A refusal becomes a non-fatal test failure rather than an exception, so the calling test
// continues.
void PgServer::administer(const std::string& database, const std::string& sql) {
  AdminSession session(odbcConnectionString(database));
  if (!session.connected() || !session.run(sql))
    ADD_FAILURE() << "the test server refused " << sql << ": " << session.error();
}

// Connects to the maintenance database "postgres", since the target may not exist yet. On any
// failure it records a test failure and returns an empty string instead of a connection string.
std::string PgServer::createDatabase(const std::string& name) {
  AdminSession session(odbcConnectionString("postgres"));
  if (!session.connected()) {
    ADD_FAILURE() << "cannot reach the PostgreSQL test server: " << session.error();
    return {};
  }
  if (!session.recreateDatabase(name, " WITH (FORCE)")) {
    ADD_FAILURE() << "cannot create database " << name << ": " << session.error();
    return {};
  }
  return connectionString(name);
}

}  // namespace vip::test
