// The command line speaks the operator's language: its help, usage errors
// and own messages in Chinese under a Chinese locale, in English (the
// source) under C; the import's log lines and notices are the same in both.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "common/SilentServer.h"
#include "import/CliRun.h"
#include "import/TestStore.h"

namespace vip::test {
namespace {

const std::string kFixtures = std::string(VIP_FIXTURES) + "/import/";
const CliSetting kChinese{"zh_CN.UTF-8"};
const CliSetting kEnglish{"C"};

void requireChineseLocale() {
  // The test's own process only asks whether the locale exists.
  if (std::setlocale(LC_MESSAGES, "zh_CN.UTF-8") == nullptr)
    GTEST_SKIP() << "the locale zh_CN.UTF-8 is not generated (scripts/install-deps dev makes it)";
  std::setlocale(LC_MESSAGES, "C");
}

struct Spoken {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string english;  // a line of stderr (or of stdout for help)
  std::string chinese;
};

TEST(CliLanguage, MessagesInTheLocalesLanguage) {
  requireChineseLocale();
  const std::string missingStore = "Provider=SQLite;Data Source=/nonexistent-folder/store.db";
  const std::vector<Spoken> cases = {
      {"unknown option",
       {"import", "--member", "m.xls"},
       2,
       "vipimport-cli: unknown option '--member' (did you mean '--members'?)",
       "vipimport-cli: 未知选项“--member”(是否要用“--members”?)"},
      {"hint",
       {"import", "--member", "m.xls"},
       2,
       "Try 'vipimport-cli import --help'.",
       "请运行“vipimport-cli import --help”查看用法。"},
      {"missing option",
       {"check", "--categories", "c.xls"},
       2,
       "vipimport-cli: option '--members' is required",
       "vipimport-cli: 必须给出选项“--members”"},
      {"program help",
       {"--help"},
       0,
       "usage: vipimport-cli COMMAND [OPTIONS]",
       "用法: vipimport-cli 命令 [选项]"},
      {"import help", {"import", "--help"}, 0, "exit status:", "退出状态:"},
      {"check help",
       {"check", "--help"},
       0,
       "  130  interrupted; nothing was written",
       "  130  被中断;没有写入任何数据"},
      {"init-store help",
       {"init-store", "--help"},
       0,
       "  3  the store could not be reached",
       "  3  无法连接数据库"},
      // The notice is the window's own text in both.
      {"unreachable store",
       {"init-store", "--connect", missingStore},
       3,
       "连接数据库失败!",
       "连接数据库失败!"},
  };
  for (const Spoken& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [setting, line] :
         {std::pair{kEnglish, c.english}, std::pair{kChinese, c.chinese}}) {
      const CliResult result = runCli(c.args, setting);
      EXPECT_EQ(result.status, c.status) << setting.lang;
      const auto lines = c.status == 0 ? result.outLines() : result.errLines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
          << setting.lang << ":\n"
          << (c.status == 0 ? result.out : result.err);
    }
  }
}

TEST(CliLanguage, InitStoreSaysWhatItMadeInEitherLanguage) {
  requireChineseLocale();
  for (const auto& [setting, words] :
       {std::pair{kEnglish, std::string("Created the tables VipCardType, VipCardMaster, "
                                        "VIPCardDetail, AutoSerialNo and Qx_SysPara in ")},
        std::pair{kChinese, std::string("中建立表 VipCardType、VipCardMaster、VIPCardDetail、"
                                        "AutoSerialNo 和 Qx_SysPara")}}) {
    auto store = TestStore::create(StoreEngine::Sqlite, "made_" + setting.lang.substr(0, 2));
    const CliResult made = runCli({"init-store", "--connect", store->connectionString()}, setting);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find(words), std::string::npos) << made.out;
  }
}

// The import's log and notices are the window's texts, in any locale; a
// check ends with its own notice, not the import's.
TEST(CliLanguage, LogAndNoticesAreTheSameInEveryLocale) {
  requireChineseLocale();
  std::vector<std::string> logs;
  for (const CliSetting& setting : {kEnglish, kChinese}) {
    for (const char* command : {"check", "import"}) {
      SCOPED_TRACE(setting.lang + " " + command);
      auto store = TestStore::create(StoreEngine::Sqlite,
                                     std::string(command) + "_" + setting.lang.substr(0, 2));
      store->createSchema();
      const CliResult result =
          runCli({command, "--connect", store->connectionString(), "--categories",
                  kFixtures + "categories.xls", "--members", kFixtures + "members.xls"},
                 setting);
      EXPECT_EQ(result.err.substr(0, result.err.find(':')),
                command == std::string("check") ? "检查完毕" : "导入完毕\n");
      logs.push_back(result.out);
    }
  }
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0], logs[2]);
  EXPECT_EQ(logs[1], logs[3]);
}

// At a terminal, a store that keeps the operator waiting is named after a
// moment; the failure names the server tried.
TEST(CliLanguage, SilentServerIsNamedWhileWaitingAndInTheFailure) {
  requireChineseLocale();
  const SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  const std::string server = "127.0.0.1," + std::to_string(silent.port());
  CliSetting atTerminal = kChinese;
  atTerminal.stderrTerminal = true;
  const CliResult result =
      runCli({"import", "--connect",
              "Provider=SQLOLEDB;Data Source=" + server +
                  ";Initial Catalog=qxsys;User ID=sa;Password=Sesame-7781",
              "--categories", kFixtures + "categories.xls", "--members", kFixtures + "members.xls"},
             atTerminal);
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.err.find("正在连接 " + server + "…"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("连接数据库失败!"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("(服务器 " + server + ")"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Sesame-7781"), std::string::npos) << result.err;
}

// Progress at a terminal names the phase as the window's strip does.
TEST(CliLanguage, ProgressNamesThePhase) {
  auto store = TestStore::create(StoreEngine::Sqlite, "progress");
  store->createSchema();
  CliSetting atTerminal = kEnglish;
  atTerminal.stderrTerminal = true;
  const CliResult result =
      runCli({"import", "--connect", store->connectionString(), "--categories",
              kFixtures + "categories.xls", "--members", kFixtures + "members.xls"},
             atTerminal);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("\r会员类别 0/6"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("\r会员资料 7/7"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace vip::test
