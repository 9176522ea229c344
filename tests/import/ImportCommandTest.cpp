/*
 * Tests the program's command line as a whole, each case through runCli. Usage and path errors
 * must exit 2 at once without touching a store. An unreachable store exits 3 without echoing the
 * connection string's password, and a store lacking the program's tables exits 1 with a hint at
 * init-store. Help, version and the man page are checked against each other. The last tests import
 * the bundled example workbooks into a store made by init-store, then check the check command's
 * verdict, its exit status 4, and --skip-existing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "import/CliRun.h"
#include "import/TestStore.h"
#include "store/Statements.h"

namespace vip::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kFixtures = std::string(VIP_FIXTURES) + "/import/";

struct PathCase {
  // Labels the case in SCOPED_TRACE.
  const char* name;
  // The arguments that follow the command.
  std::vector<std::string> args;
  // The exact first line expected on stderr.
  const char* notice;
};

// The path checks refuse before anything connects (the built-in store,
// which nobody answers here, is never tried), with the notice and the hint.
TEST(ImportCommand, PathChecksAreUsageErrorsBeforeConnecting) {
  const std::string categories = kFixtures + "categories.xls";
  // With both paths empty the categories notice wins, so the categories path is checked first; the
  // members case uses the --option=value form with empty values.
  const std::vector<PathCase> cases = {
      {"both empty", {"--categories", "", "--members", ""}, "请选择会员类别excel文件!"},
      {"categories empty",
       {"--categories", "", "--members", categories},
       "请选择会员类别excel文件!"},
      {"members empty", {"--categories=" + categories, "--members="}, "请选择会员资料excel文件!"},
      {"same path twice",
       {"--categories", categories, "--members", categories},
       "请选择不同的两个文件!"},
  };
  // import and check must share these path checks and the hint's format.
  for (const char* command : {"import", "check"}) {
    for (const PathCase& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      std::vector<std::string> args{command};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const auto start = std::chrono::steady_clock::now();
      const CliResult result = runCli(args);
      // A five-second bound shows the run never waited on a connection attempt.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      // Unlike the usage errors below, these notices carry no program-name prefix.
      EXPECT_EQ(result.err,
                std::string(c.notice) + "\nTry 'vipimport-cli " + command + " --help'.\n");
    }
  }
}

// Two spellings of one file are two paths: the check passes and both phases
// read that one workbook.
TEST(ImportCommand, TwoSpellingsOfOneFilePassTheCheck) {
  auto store = TestStore::create(StoreEngine::Sqlite, "spellings");
  store->createSchema();
  // The member path differs only by a "./" segment, so a comparison of the texts sees two
  // different paths.
  const CliResult result =
      runCli({"import", "--connect", store->connectionString(), "--categories",
              kFixtures + "categories.xls", "--members", kFixtures + "./categories.xls"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardType"), "4");
  // The categories workbook, read as members, yields 6 member rows.
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "6");
}

// Usage is checked before anything connects: the built-in connection
// string names a server that would take its login time-out to refuse, so
// these must answer at once, in one line and a hint at the help (the error
// stays in view on a small terminal), never with an argument's value (it
// may hold a password).
TEST(ImportCommand, UsageErrorsExitTwoBeforeConnecting) {
  const std::string categories = kFixtures + "categories.xls";
  const std::string members = kFixtures + "members.xls";
  struct UsageCase {
    std::vector<std::string> args;
    const char* line;  // the first line of stderr
  };
  // Arguments holding a password-like value check that stderr never repeats them. Misspelt options
  // get a suggestion, and --commit-every belongs to import only, so check rejects it.
  const std::vector<UsageCase> cases = {
      {{"import"}, "option '--categories' is required"},
      {{"import", "--categories", categories}, "option '--members' is required"},
      {{"import", "--members=" + members}, "option '--categories' is required"},
      {{"import", "--categories", categories, "--members", members, "--bogus=Pwd=Sesame-7781"},
       "unknown option '--bogus'"},
      {{"import", "--categories", categories, "--member", members},
       "unknown option '--member' (did you mean '--members'?)"},
      {{"import", "--categories", categories, "--members", members, "--commit-evry=10"},
       "unknown option '--commit-evry' (did you mean '--commit-every'?)"},
      {{"import", "--categories", "--members", members}, "option '--categories' needs a value"},
      {{"import", "--categories", categories, "--members"}, "option '--members' needs a value"},
      {{"import", "--categories", categories, "--members", members, "--members", members},
       "option '--members' given twice"},
      {{"import", "--categories", categories, "--members", members, "Pwd=Sesame-7781"},
       "unexpected argument 5"},
      {{"import", "--categories", categories, "--members", members, "--commit-every", "0"},
       "--commit-every takes a number of rows from 1 to 1000000"},
      {{"check", "--categories", categories, "--members", members, "--commit-every", "10"},
       "unknown option '--commit-every'"},
  };
  for (const UsageCase& c : cases) {
    // The last argument names the case when it fails.
    SCOPED_TRACE(c.args.back());
    const auto start = std::chrono::steady_clock::now();
    const CliResult result = runCli(c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Exactly two lines: the prefixed error and the hint naming the subcommand.
    EXPECT_EQ(result.errLines(),
              (std::vector<std::string>{std::string("vipimport-cli: ") + c.line,
                                        "Try 'vipimport-cli " + c.args.front() + " --help'."}));
    EXPECT_EQ(result.err.find("Sesame-7781"), std::string::npos) << result.err;
  }
}

TEST(ImportCommand, HelpExplainsTheCommand) {
  for (const char* flag : {"--help", "-h"}) {
    // The help flag wins over a missing required option, since --categories is absent and the run
    // still exits 0.
    const CliResult help = runCli({"import", "--members", "x.xls", flag});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word :
         {"--connect", "--categories", "--members", "--option=VALUE", "exit status", "stdout"}) {
      EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
  }
}

// --version, help and unknown commands of the program itself.
TEST(ImportCommand, ProgramVersionAndHelp) {
  const CliResult version = runCli({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version is three dot-separated numbers followed by a newline.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("vipimport-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;

  const CliResult help = runCli({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"import", "check", "init-store", "dump", "--version", "--option=VALUE"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;

  struct Stray {
    std::vector<std::string> args;
    const char* line;
  };
  // A stray argument that looks like part of a connection string is reported as "unknown command"
  // alone, without its text.
  for (const Stray& c : std::vector<Stray>{
           {{"imprt"}, "unknown command 'imprt' (did you mean 'import'?)"},
           {{"frobnicate"}, "unknown command 'frobnicate'"},
           {{"Pwd=Sesame-7781"}, "unknown command"},
           {{"--version", "extra"}, "'--version' takes no arguments"},
           {{"--help", "import"}, "'--help' takes no arguments"},
           {{}, "no command given"},
       }) {
    const CliResult stray = runCli(c.args);
    EXPECT_EQ(stray.status, 2);
    EXPECT_EQ(stray.out, "");
    EXPECT_EQ(stray.errLines(), (std::vector<std::string>{std::string("vipimport-cli: ") + c.line,
                                                          "Try 'vipimport-cli --help'."}));
  }
}

// The man page keeps up with the program: every option that a help text
// names is described there.
TEST(ImportCommand, ManPageDescribesEveryOptionOfTheHelp) {
  // The man page source in the source tree.
  std::ifstream file(std::string(VIP_SOURCE_DIR) + "/packaging/vipimport-cli.1.in");
  ASSERT_TRUE(file.good());
  std::ostringstream read;
  read << file.rdbuf();
  const std::string page = read.str();
  // Matches a double dash followed by lower-case letters and dashes, so "--option=VALUE" yields
  // "--option", which is skipped below.
  const std::regex option("--[a-z][a-z-]*");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"import", "--help"},
                                             {"check", "--help"},
                                             {"init-store", "--help"},
                                             {"dump", "--help"}}) {
    const CliResult help = runCli(args);
    ASSERT_EQ(help.status, 0) << args.front();
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         it != std::sregex_iterator(); ++it) {
      const std::string name = it->str();
      if (name == "--option") continue;  // "--option=VALUE", the form itself
      std::string roff;
      // The man page escapes each dash as "\-", so --members is searched as "\-\-members".
      for (const char c : name)
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(roff), std::string::npos) << args.front() << ": " << name;
    }
    // For a subcommand's help, the page must also hold that command in bold.
    if (args.size() == 2) {
      EXPECT_NE(page.find(".B " + args.front()), std::string::npos) << args.front();
    }
  }
}

TEST(ImportCommand, StoreThatCannotBeReachedExitsThreeWithoutThePassword) {
  // Both strings carry the same password, which must never reach stderr.
  const std::vector<std::string> connects = {
      "Provider=SQLite;Data Source=/nonexistent-folder/store.db;Password=Sesame-7781",
      // Port 1 on the loopback is closed.
      "Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=x;"
      "Uid=vip;Pwd=Sesame-7781",
  };
  for (const std::string& connect : connects) {
    const CliResult result =
        runCli({"import", "--connect", connect, "--categories", kFixtures + "categories.xls",
                "--members", kFixtures + "members.xls"});
    EXPECT_EQ(result.status, 3) << result.err;
    const auto err = result.errLines();
    // Exactly two lines: a fixed notice, then a detail that must not be empty.
    ASSERT_EQ(err.size(), 2u) << "stderr has " << err.size() << " lines";
    EXPECT_EQ(err[0], "连接数据库失败!");
    EXPECT_FALSE(err[1].empty());
    EXPECT_EQ(result.err.find("Sesame-7781"), std::string::npos) << "the password was printed";
    EXPECT_EQ(result.out, "");
  }
}

// Without --connect the built-in SQL Server store is tried; none runs here.
TEST(ImportCommand, BuiltInConnectionIsTheDefaultAndItsPasswordStaysHidden) {
  const std::string builtIn = store::statements::kDefaultConnectionString;
  // Adding 9 skips the 9 characters of "Password="; the value runs up to the next ';'.
  const auto start = builtIn.find("Password=") + 9;
  const std::string password = builtIn.substr(start, builtIn.find(';', start) - start);
  // An empty value would be found at position 0 of any stderr, so it is refused first.
  ASSERT_FALSE(password.empty());

  const CliResult result = runCli({"import", "--categories", kFixtures + "categories.xls",
                                   "--members", kFixtures + "members.xls"});
  // Exit status 3 marks the failed connection.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.errLines().at(0), "连接数据库失败!");
  EXPECT_EQ(result.err.find(password), std::string::npos) << "the password was printed";
}

// A store without the program's tables ends before the import, with the
// store's message and then how to make an empty store.
TEST(ImportCommand, FailingBusinessDateQueryStopsBeforeTheImport) {
  auto store = TestStore::create(StoreEngine::Sqlite, "nobizdate");
  SchemaOptions options;
  // The schema is made without Qx_SysPara, so the business date query fails.
  options.businessDateTable = false;
  store->createSchema(options);
  const CliResult result =
      runCli({"import", "--connect", store->connectionString(), "--categories",
              kFixtures + "categories.xls", "--members", kFixtures + "members.xls"});
  // Status 1 with nothing on stdout: the failure comes before the category phase prints its first
  // line.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const auto err = result.errLines();
  ASSERT_EQ(err.size(), 2u) << result.err;
  EXPECT_NE(err[0].find("Qx_SysPara"), std::string::npos) << result.err;
  // The second line tells how to create the tables with init-store.
  EXPECT_NE(err[1].find("vipimport-cli init-store --connect"), std::string::npos) << result.err;
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardType"), "0");
}

// A failure in a store that has every table gives no such hint.
TEST(ImportCommand, NoStoreHintForAWorkbookThatDoesNotOpen) {
  auto store = TestStore::create(StoreEngine::Sqlite, "nohint");
  store->createSchema();
  const CliResult result =
      runCli({"import", "--connect", store->connectionString(), "--categories",
              kFixtures + "categories.xls", "--members", kFixtures + "absent.xls"});
  // A missing workbook also exits 1, but the store has every table, so no init-store hint is
  // given.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.find("init-store"), std::string::npos) << result.err;
}

// The bundled examples into the store that init-store makes.
TEST(ImportCommand, ExamplesImportIntoAnInitStoreStore) {
  auto store = TestStore::create(StoreEngine::Sqlite, "examples");
  // The store starts with only what init-store creates.
  const CliResult init = runCli({"init-store", "--connect", store->connectionString()});
  ASSERT_EQ(init.status, 0) << init.err;

  const std::string examples = std::string(VIP_SOURCE_DIR) + "/examples/";
  for (const std::string kind : {"xls", "xlsx"}) {
    SCOPED_TRACE(kind);
    // The second pass empties the category and member tables so that the same rows import again;
    // this statement leaves the other tables as they are.
    if (kind == "xlsx") store->exec("DELETE FROM VipCardType; DELETE FROM VipCardMaster");
    const CliResult result =
        runCli({"import", "--connect", store->connectionString(), "--categories",
                examples + "categories." + kind, "--members", examples + "members." + kind});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto log = result.outLines();
    ASSERT_GE(log.size(), 6u);
    // The last three lines of the closing block: 12 of 13 categories and 299 of 300 members, with
    // category row 6 and member row 43 failing.
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"会员类别数量:13 成功导入数量:12",
                                        "会员资料数量:300 成功导入数量:299", ">>>"}));
    EXPECT_NE(result.out.find("插入第6行会员类别失败:"), std::string::npos);
    EXPECT_NE(
        result.out.find("插入第43行会员资料失败:'1,234.50' is not a valid floating point value"),
        std::string::npos);
  }
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardType"), "12");
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "299");
}

// The check says per workbook which rows would fail and sums it up in its
// notice; after an import it counts the cards the store holds, and an
// import with --skip-existing leaves those rows out, each with its line.
TEST(ImportCommand, CheckVerdictAndSkippingStoredCards) {
  auto store = TestStore::create(StoreEngine::Sqlite, "verdict");
  // A fresh init-store store, shared by the check, the import and the skipping import below.
  ASSERT_EQ(runCli({"init-store", "--connect", store->connectionString()}).status, 0);
  const std::string examples = std::string(VIP_SOURCE_DIR) + "/examples/";
  const std::vector<std::string> paths = {"--categories", examples + "categories.xls", "--members",
                                          examples + "members.xls"};
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--connect", store->connectionString()});
    args.insert(args.end(), paths.begin(), paths.end());
    return runCli(args);
  };
  const auto has = [](const CliResult& result, const std::string& line) {
    const auto lines = result.outLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };

  const CliResult fresh = run({"check"});
  // Status 4 marks a check that found rows that would fail.
  EXPECT_EQ(fresh.status, 4);
  EXPECT_EQ(fresh.err, "检查完毕:会员类别13行中1行将失败;会员资料300行中1行将失败;警告0个\n");
  EXPECT_TRUE(has(fresh, "将导入失败的行:1行(第6行)")) << fresh.out;
  EXPECT_TRUE(has(fresh, "将导入失败的行:1行(第43行)")) << fresh.out;
  EXPECT_FALSE(has(fresh, "未发现问题")) << fresh.out;
  // Without warnings, the log ends with a warning count of zero.
  EXPECT_EQ(fresh.outLines().back(), "警告共0个");

  ASSERT_EQ(run({"import"}).status, 0);
  const CliResult again = run({"check"});
  EXPECT_EQ(again.status, 4);
  // After the import, all 13 category rows would now fail, and the 299 stored card numbers are
  // counted.
  EXPECT_EQ(again.err,
            "检查完毕:会员类别13行中13行将失败;会员资料300行中1行将失败;"
            "会员卡号已在数据库中299个;警告597个\n");
  EXPECT_TRUE(has(again, "将导入失败的行:13行(第2-14行)")) << again.out;

  // --skip-existing logs each skipped row and adds a skipped count. The unreadable row is neither
  // skipped nor imported, so 0 of 300 succeed and 299 are skipped.
  const CliResult skipping = run({"import", "--skip-existing"});
  EXPECT_EQ(skipping.status, 0) << skipping.err;
  EXPECT_TRUE(has(skipping, "跳过第2行会员资料:会员卡号'80000001'已存在")) << skipping.out;
  EXPECT_TRUE(has(skipping, "会员资料数量:300 成功导入数量:0 跳过数量:299")) << skipping.out;
  // The member count stays at 299, as the import added none.
  EXPECT_EQ(store->scalar("SELECT count(*) FROM VipCardMaster"), "299");
}

}  // namespace
}  // namespace vip::test
