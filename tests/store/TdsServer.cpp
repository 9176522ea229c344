/*
 * Starts, shares and stops throw-away Babelfish servers that speak TDS for the store tests, by
 * running start.sh and stop.sh from the scripts folder under bash. A server lives in a
 * /tmp/vip-tds-* folder: start() picks a port, runs start.sh, records the owning process in the
 * folder, reads tds.env for login and ports, then polls until @@VERSION answers and, for the
 * answers flavour, sets the version string SQL Server would give. instance() attaches to servers a
 * fixture program described in a shared file, or else falls back to isolated(), which starts one
 * per flavour for this program alone. A server is stopped and its folder removed only by the
 * process that started it and only when it was not merely attached; folders whose owner has died
 * are cleaned up by the next program that starts a server.
 */
#include "TdsServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "AdminSession.h"
#include "PgServer.h"

namespace fs = std::filesystem;

namespace vip::test {
namespace {

std::string prefix() {
  const char* env = std::getenv("VIPIMPORT_TDS_PREFIX");
  // An empty VIPIMPORT_TDS_PREFIX counts as unset.
  return env != nullptr && *env != 0 ? env : "/opt/babelfish";
}

// The scripts live beside the repository, never in it.
std::string scriptDir() {
  return fs::weakly_canonical(fs::path(VIP_SOURCE_DIR) / ".." / "shared" / "tds-server").string();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Keeps only the end of long output, where errors usually are: 2000 characters become "..."
// followed by the last 1500.
std::string tail(const std::string& text, std::size_t size = 1500) {
  return text.size() > size ? "..." + text.substr(text.size() - size) : text;
}

// Runs `script` with `args` under bash, `env` added to the environment, its
// output appended to `logPath`; waits up to `timeout`. The exit status, or
// -1 when it did not end in time (it is then killed).
int runScript(const std::string& script, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& logPath,
              std::chrono::seconds timeout) {
  // The script is passed to bash as its first argument, so restart() can pass "-c" and a command
  // line instead of a script path.
  std::vector<std::string> argv{"/bin/bash", script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv)
    raw.push_back(a.data());
  raw.push_back(nullptr);
  // O_CLOEXEC closes this descriptor in the child at exec, while the dup2 copies on stdout and
  // stderr have no such flag and stay open for the script.
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return 127;
  // Results: the script's exit status; 127 when the log cannot be opened, the fork fails or exec
  // fails; 128 when a signal ended it; -1 on timeout.
  const pid_t pid = ::fork();
  // Its own process group lets the timeout kill the script together with everything it started;
  // stdin is /dev/null so nothing waits for terminal input, and the environment changes stay in
  // the child.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    for (const auto& [key, value] : env)
      ::setenv(key.c_str(), value.c_str(), 1);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(log);
  if (pid < 0) return 127;
  const auto end = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // Polls every 50 ms rather than blocking, so the deadline can be checked between polls.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool processAlive(long pid) {
  // EPERM means the process exists but belongs to another user, so it still counts as alive.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

constexpr const char* kOwnerFile = "vip-owner";

// Servers whose owner died without stopping them (a test program killed,
// a CTest run interrupted): stopped, their folders removed.
void removeAbandonedServers() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
    // Only folders named like the ones this class creates are considered.
    if (entry.path().filename().string().rfind("vip-tds-", 0) != 0) continue;
    std::ifstream owner(entry.path() / kOwnerFile);
    long pid = 0;
    // known is false when the owner file is missing or holds no number.
    const bool known = static_cast<bool>(owner >> pid);
    if (known && processAlive(pid)) continue;
    // A folder a server is being started in has no owner yet.
    if (!known && fs::file_time_type::clock::now() - fs::last_write_time(entry.path(), ec) <
                      std::chrono::minutes(10)) {
      continue;
    }
    // stop.sh runs only where the cluster's pid file shows a server may be running; the folder is
    // removed either way.
    if (fs::exists(entry.path() / "data" / "postmaster.pid")) {
      runScript(scriptDir() + "/stop.sh", {entry.path().string()}, {{"BABELFISH_PREFIX", prefix()}},
                "/dev/null", std::chrono::seconds(60));
    }
    fs::remove_all(entry.path(), ec);
  }
}

// "PostgreSQL 16.4 on ... (Babelfish 4.3.0)" → "Babelfish 4.3.0".
std::string babelfishVersion(const std::string& version) {
  // rfind takes the last "(Babelfish "; "X (Babelfish 4.3.0)" gives at 2 and end 18, so substr(3,
  // 15) is "Babelfish 4.3.0". Without the marker the plain "Babelfish" is returned, and without a
  // closing parenthesis the rest of the string.
  const std::size_t at = version.rfind("(Babelfish ");
  if (at == std::string::npos) return "Babelfish";
  const std::size_t end = version.find(')', at);
  return version.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

}  // namespace

const char* flavourName(TdsFlavour flavour) {
  // These words are the keys of the shared description file and of the lines startDetached writes.
  return flavour == TdsFlavour::SqlServerAnswers ? "answers" : "plain";
}

// Checked before anything starts, both here and by VIP_REQUIRE_TDS and the fixture, so that a
// machine without a build reports a reason instead of a start failure.
std::string TdsServer::buildMissing() {
  const std::string bin = prefix() + "/bin/postgres";
  if (!fs::exists(bin)) {
    return "no Babelfish build in " + prefix() +
           " (build it with ../shared/tds-server/build.sh; VIPIMPORT_TDS_PREFIX names another)";
  }
  if (!fs::exists(scriptDir() + "/start.sh")) return "no " + scriptDir() + "/start.sh";
  return {};
}

TdsServer& TdsServer::instance(TdsFlavour flavour) {
  // The map of roots is read once, from the first file seen. Both statics are built on the first
  // call that finds its flavour; a flavour the file does not name would get an attached server
  // without a root, but requests for that flavour never reach it, since they fall through to
  // isolated().
  if (const std::string shared = sharedServerFile("tds-shared-servers.txt"); !shared.empty()) {
    // The file names each flavour's folder: "answers DIR" and "plain DIR".
    static const std::map<std::string, std::string> roots = [&] {
      std::map<std::string, std::string> found;
      std::ifstream in(shared);
      std::string name, root;
      while (in >> name >> root)
        found[name] = root;
      return found;
    }();
    const auto root = roots.find(flavourName(flavour));
    if (root != roots.end()) {
      static TdsServer answers{TdsFlavour::SqlServerAnswers,
                               roots.count("answers") ? roots.at("answers") : std::string()};
      static TdsServer plain{TdsFlavour::PlainBabelfish,
                             roots.count("plain") ? roots.at("plain") : std::string()};
      return flavour == TdsFlavour::SqlServerAnswers ? answers : plain;
    }
  }
  return isolated(flavour);
}

// These are separate from the shared ones and started by this program, so a test may stop and
// restart them without disturbing other programs.
TdsServer& TdsServer::isolated(TdsFlavour flavour) {
  if (flavour == TdsFlavour::SqlServerAnswers) {
    static TdsServer answers(flavour, Lifetime::WithProgram);
    return answers;
  }
  static TdsServer plain(flavour, Lifetime::WithProgram);
  return plain;
}

// On any failure m_failure holds the reason and running() stays false; the object still exists, as
// callers hold it by reference.
TdsServer::TdsServer(TdsFlavour flavour, Lifetime lifetime)
    : m_flavour(flavour), m_lifetime(lifetime), m_owner(::getpid()) {
  m_failure = buildMissing();
  if (!m_failure.empty()) return;
  // Cleaned up before this server's own folder exists, so the new folder is never mistaken for an
  // abandoned one.
  removeAbandonedServers();
  char pattern[] = "/tmp/vip-tds-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    m_failure = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return;
  }
  m_root = pattern;
  if (start()) {
    std::printf("SQL Server tests run against %s\n", description().c_str());
    std::fflush(stdout);
  }
}

// An attached server is never stopped or removed here, but it must answer within waitUntilReady's
// minute to count as running.
TdsServer::TdsServer(TdsFlavour flavour, const std::string& root)
    : m_flavour(flavour), m_root(root), m_attached(true), m_owner(::getpid()) {
  if (root.empty() || !readEnvironment()) {
    // Keeps the reason readEnvironment gave, if any.
    if (m_failure.empty()) m_failure = "the shared TDS server is not described";
    return;
  }
  m_running = waitUntilReady();
}

TdsServer::~TdsServer() {
  // A forked child must not stop the server, nor may a program stop a
  // server it only uses.
  if (::getpid() != m_owner || m_attached) return;
  // The folder is removed after stop(), as stop.sh still needs it.
  stop();
  if (!m_root.empty()) {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
}

bool TdsServer::start() {
  // Up to five attempts; the loop also ends as soon as a start succeeds.
  for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
    // Two ports: TDS, and PostgreSQL's own one above it.
    const int port = freeLoopbackPort();
    // A port of 0 means none was found; above 65534 the PostgreSQL port, one higher, would not
    // exist.
    if (port == 0 || port > 65534) continue;
    std::map<std::string, std::string> env{{"BABELFISH_PREFIX", prefix()},
                                           {"MIGRATION_MODE", "multi-db"}};
    if (m_flavour == TdsFlavour::SqlServerAnswers) {
      env["SQLSERVER_ANSWERS"] = "1";
      // The savepoint before every store operation of a transaction is a
      // subtransaction here, holding a lock entry until the commit.
      env["MAX_LOCKS_PER_TRANSACTION"] = "1024";
    }
    std::error_code ec;
    // Empties the folder so a failed attempt leaves nothing for the next start.sh.
    for (const auto& entry : fs::directory_iterator(m_root, ec))
      fs::remove_all(entry.path(), ec);
    const std::string log = m_root + ".start.log";
    const int status = runScript(scriptDir() + "/start.sh", {m_root, std::to_string(port)}, env,
                                 log, std::chrono::seconds(180));
    const std::string output = readFile(log);
    fs::remove(log, ec);
    if (status != 0) {
      m_failure = "start.sh failed (status " + std::to_string(status) + "): " + tail(output);
      // A port taken in between (by another test's server): try another.
      if (output.find("is taken") != std::string::npos ||
          output.find("Address already in use") != std::string::npos)
        continue;
      return false;
    }
    // From here the server is ours to stop.
    m_running = true;
    // A detached server names the parent of the fixture program, which outlives it, so other
    // programs do not treat the server as abandoned while that parent runs.
    std::ofstream(m_root + "/" + kOwnerFile)
        << (m_lifetime == Lifetime::Detached ? ::getppid() : ::getpid()) << '\n';
    // m_running is already set, so even on this failure the destructor stops the server.
    if (!readEnvironment()) return false;
    // Drops a port-taken message left by an earlier attempt.
    m_failure.clear();
    if (!waitUntilReady() || !answerAsSqlServer()) {
      stop();
      return false;
    }
  }
  return m_running;
}

bool TdsServer::readEnvironment() {
  std::ifstream in(m_root + "/tds.env");
  if (!in) {
    m_failure = "no " + m_root + "/tds.env";
    return false;
  }
  std::map<std::string, std::string> env;
  // Reads KEY=VALUE lines, skipping blank lines, lines starting with '#' and lines without '='; a
  // key given twice keeps its last value.
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    env[line.substr(0, equals)] = line.substr(equals + 1);
  }
  m_user = env["TDS_USER"];
  m_password = env["TDS_PASSWORD"];
  // A missing or unreadable port becomes 0 through atoi, which the check below rejects for the TDS
  // port.
  m_port = std::atoi(env["TDS_PORT"].c_str());
  m_pgPort = std::atoi(env["PG_PORT"].c_str());
  if (m_user.empty() || m_port <= 0) {
    m_failure = m_root + "/tds.env names no login or port";
    return false;
  }
  return true;
}

bool TdsServer::waitUntilReady() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (true) {
    // A new session every 200 ms for up to 60 seconds; the first that answers @@VERSION also
    // supplies the version for description().
    AdminSession session(odbcConnectionString("master"));
    std::string version;
    if (session.connected() && session.run("SELECT @@VERSION", version)) {
      m_version = babelfishVersion(version);
      return true;
    }
    if (std::chrono::steady_clock::now() > end) {
      m_failure = "the TDS server does not answer: " + session.error() + " " +
                  tail(readFile(m_root + "/server.log"));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// With SQL Server's answers @@VERSION names SQL Server too, so the program
// takes its SQL Server path (a savepoint around every store operation of a
// transaction, the identity test by syscolumns alone) rather than the one
// it takes on Babelfish. Sessions of the login opened from now on see it.
bool TdsServer::answerAsSqlServer() {
  // The plain flavour needs no change, so it counts as done.
  if (m_flavour != TdsFlavour::SqlServerAnswers) return true;
  // Connects through the PostgreSQL port, as ALTER ROLE ... SET applies a server setting to every
  // later session of the login.
  AdminSession postgres(postgresConnectionString());
  if (postgres.connected() &&
      postgres.run("ALTER ROLE " + m_user +
                   " SET babelfishpg_tsql.version = 'Microsoft SQL Server 2019 (RTM) - "
                   "15.0.2000.5 (X64), as a TDS test server answers'"))
    return true;
  m_failure = "cannot make the TDS server answer as SQL Server: " + postgres.error();
  return false;
}

bool TdsServer::startDetached(const std::string& describeIn, std::string& failure) {
  failure = buildMissing();
  if (!failure.empty()) return false;
  std::string description;
  for (const TdsFlavour flavour : {TdsFlavour::SqlServerAnswers, TdsFlavour::PlainBabelfish}) {
    // Outlives this object: stopDetached() ends it.
    auto* server = new TdsServer(flavour, Lifetime::Detached);
    if (!server->running()) {
      failure = server->failure();
      // m_attached is still false here, so the destructor stops the server and removes its folder;
      // stopDetached then stops any server already written to the file.
      delete server;  // stops what was started
      stopDetached(describeIn, description);
      return false;
    }
    // Set before delete so the destructor leaves the server running and its folder in place.
    server->m_attached = true;
    description += std::string(flavourName(flavour)) + " " + server->m_root + "\n";
    // The file is rewritten after each server, so a later failure can still stop the ones already
    // started.
    std::ofstream(describeIn) << description;
    std::printf("SQL Server tests run against %s\n", server->description().c_str());
    delete server;
  }
  return true;
}

bool TdsServer::stopDetached(const std::string& describedIn, std::string& failure) {
  std::ifstream in(describedIn);
  std::string name, root;
  bool stopped = true;
  // Each "NAME ROOT" pair is stopped and its folder removed even after an earlier stop.sh failed;
  // the result is false when any stop failed.
  while (in >> name >> root) {
    const int status = runScript(scriptDir() + "/stop.sh", {root}, {{"BABELFISH_PREFIX", prefix()}},
                                 "/dev/null", std::chrono::seconds(90));
    if (status != 0) {
      failure += "stop.sh " + root + " failed (status " + std::to_string(status) + ") ";
      stopped = false;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::error_code ec;
  // A missing file is fine: nothing is stopped and true is returned.
  fs::remove(describedIn, ec);
  return stopped;
}

std::string TdsServer::description() const {
  return m_version +
         (m_flavour == TdsFlavour::SqlServerAnswers ? " with SQL Server's answers" : " (plain)") +
         " at 127.0.0.1:" + std::to_string(m_port);
}

void TdsServer::stop() {
  // m_running becomes false even if stop.sh fails.
  if (!m_running || m_attached) return;
  runScript(scriptDir() + "/stop.sh", {m_root}, {{"BABELFISH_PREFIX", prefix()}}, "/dev/null",
            std::chrono::seconds(90));
  m_running = false;
}

bool TdsServer::restart() {
  stop();
  // As start.sh started it: as the cluster's owner, on its own settings.
  const std::string pgCtl =
      prefix() + "/bin/pg_ctl -D " + m_root + "/data -l " + m_root + "/server.log -w -t 60 start";
  // As root, pg_ctl runs as the owner of the data folder, since PostgreSQL does not start as root;
  // the port comes from the cluster's own settings.
  const std::string command =
      ::geteuid() == 0 ? "runuser -u \"$(stat -c %U " + m_root + "/data)\" -- " + pgCtl : pgCtl;
  const int status =
      runScript("-c", {command}, {}, m_root + ".restart.log", std::chrono::seconds(90));
  std::error_code ec;
  fs::remove(m_root + ".restart.log", ec);
  if (status != 0) {
    m_failure = "pg_ctl start failed (status " + std::to_string(status) + ")";
    return false;
  }
  m_running = waitUntilReady();
  return m_running;
}

std::string TdsServer::odbcConnectionString(const std::string& database) const {
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(m_port) +
         ";Database=" + database + ";Uid=" + m_user + ";Pwd=" + m_password +
         ";TDS_Version=7.4;ClientCharset=UTF-8;";
}

std::string TdsServer::connectionString(const std::string& database) const {
  return "Provider=SQLOLEDB;Data Source=127.0.0.1," + std::to_string(m_port) +
         ";Initial Catalog=" + database + ";User ID=" + m_user + ";Password=" + m_password;
}

std::string TdsServer::msdasqlConnectionString(const std::string& database) const {
  return "Provider=MSDASQL;Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(m_port) +
         ";Database=" + database + ";UID=" + m_user + ";PWD=" + m_password +
         ";TDS_Version=7.4;ClientCharset=UTF-8";
}

std::string TdsServer::postgresConnectionString() const {
  return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(m_pgPort) +
         ";Database=babelfish_db;Uid=" + m_user + ";Pwd=" + m_password + ";";
}

std::string TdsServer::loginWithoutAnswers(const std::string& database) {
  const std::string user = "vip_plain";
  // Derived from the first login's password, so it needs no storage of its own.
  const std::string password = m_password + "Pl";
  AdminSession session(odbcConnectionString("master"));
  std::string exists;
  if (!session.connected() ||
      !session.run("SELECT count(*) FROM sys.server_principals WHERE name='" + user + "'",
                   exists)) {
    ADD_FAILURE() << "cannot reach the TDS test server: " << session.error();
    return {};
  }
  // Another test program may create it at the same moment.
  if (exists == "0" && !session.run("CREATE LOGIN " + user + " WITH PASSWORD='" + password + "'") &&
      (!session.run("SELECT count(*) FROM sys.server_principals WHERE name='" + user + "'",
                    exists) ||
       exists == "0")) {
    ADD_FAILURE() << "cannot create the login " << user << ": " << session.error();
    return {};
  }
  // Runs on every call, for a login created now and for one created before.
  if (!session.run("ALTER SERVER ROLE sysadmin ADD MEMBER " + user)) {
    ADD_FAILURE() << "cannot make " << user << " sysadmin: " << session.error();
    return {};
  }
  // The empty string returned on failure comes with a non-fatal test failure, so callers must not
  // expect the test to stop.
  return "Provider=SQLOLEDB;Data Source=127.0.0.1," + std::to_string(m_port) +
         ";Initial Catalog=" + database + ";User ID=" + user + ";Password=" + password;
}

std::string TdsServer::createDatabase(const std::string& name) {
  AdminSession session(odbcConnectionString("master"));
  if (!session.connected()) {
    ADD_FAILURE() << "cannot reach the TDS test server: " << session.error();
    return {};
  }
  if (!session.recreateDatabase(name)) {
    ADD_FAILURE() << "cannot create database " << name << ": " << session.error();
    return {};
  }
  // The test's own connection string for the new database, in the SQLOLEDB form.
  return connectionString(name);
}

}  // namespace vip::test
