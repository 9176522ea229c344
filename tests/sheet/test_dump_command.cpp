/*
 * Runs the built command-line tool's dump subcommand through the shell and checks its exit status,
 * its standard output lines and its standard error. The dump helper pastes the arguments into one
 * shell command and sends both outputs to files in the test temp directory, named after the
 * current test. It then reads those files and deletes them before returning. The tests cover the
 * JSON output of a sheet, listing and choosing sheets, and exit statuses 0, 1 and 2.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// status is the exit code, or -1 when the process did not exit normally; out is stdout split into
// lines, and err is stderr whole.
struct DumpRun {
  int status = -1;
  std::vector<std::string> out;
  std::string err;
};

// A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `vipimport-cli dump ARGS` with stdout and stderr captured in files.
DumpRun dump(const std::string& args) {
  // Two dump calls in one test reuse the same two files, so they must run one after another.
  const std::string base = ::testing::TempDir() + "dump_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Arguments are pasted in unquoted, so callers shell-quote paths themselves, as fixture does.
  const std::string command = std::string("'") + VIP_CLI + "' dump " + args + " >'" + base +
                              ".out' 2>'" + base + ".err' </dev/null";
  const int raw = std::system(command.c_str());
  DumpRun run;
  // A run ended by a signal is recorded as -1, so it matches no expected status.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream lines(slurp(base + ".out"));
  for (std::string line; std::getline(lines, line);)
    run.out.push_back(line);
  run.err = slurp(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return run;
}

std::string fixture(const std::string& name) {
  return "'" + std::string(VIP_FIXTURES) + "/sheet/xls/" + name + "'";
}

// Rows count from A1, so the range B3:D10 gives 10 rows, 4 columns and 11 lines; out[n] is row n.
TEST(DumpCommand, WritesTheCountsThenOneArrayPerRow) {
  const DumpRun run = dump(fixture("xlwt_used_range_b3_d10.xls"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.size(), 11u);
  EXPECT_EQ(run.out[0], "{\"rows\": 10, \"cols\": 4}");
  EXPECT_EQ(run.out[1], "[\"\",\"\",\"\",\"\"]");
  EXPECT_EQ(run.out[3], "[\"\",\"B3\",\"\",\"\"]");
  EXPECT_EQ(run.out[6], "[\"\",\"\",\"42\",\"\"]");
  EXPECT_EQ(run.out[10], "[\"\",\"\",\"\",\"D10\"]");
}

TEST(DumpCommand, EscapesTextAndShowsFailedCells) {
  const DumpRun run = dump(fixture("xlwt_values.xls"));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.out.size(), 24u);
  EXPECT_EQ(run.out[0], "{\"rows\": 23, \"cols\": 2}");
  EXPECT_EQ(run.out[9], "[\"chinese\",\"会员卡 VIP\"]");
  EXPECT_EQ(run.out[20], "[\"escapes\",\"quote \\\" backslash \\\\ tab\\u0009 line\\u000aend\"]");
  EXPECT_EQ(run.out[23],
            "[\"error\",{\"error\": \"Could not convert variant of type (Error) into type "
            "(String)\"}]");
}

// Unreadable or damaged files exit 1, usage errors exit 2, and --help exits 0 with its usage on
// stdout.
TEST(DumpCommand, ExitStatuses) {
  const DumpRun missing = dump("'/nonexistent/members.xls'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_EQ(missing.err.rfind("/nonexistent/members.xls: ", 0), 0u) << missing.err;

  const DumpRun damaged = dump(fixture("hostile_fat_cycle.xls"));
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(damaged.out.empty());
  EXPECT_NE(damaged.err.find("cycle"), std::string::npos) << damaged.err;

  for (const char* usage : {"", "a.xls b.xls", "--bogus"}) {
    const DumpRun run = dump(usage);
    EXPECT_EQ(run.status, 2) << usage;
    EXPECT_TRUE(run.out.empty()) << usage;
    EXPECT_NE(run.err.find("Try 'vipimport-cli dump --help'."), std::string::npos) << usage;
  }

  const DumpRun help = dump("--help");
  EXPECT_EQ(help.status, 0);
  ASSERT_FALSE(help.out.empty());
  EXPECT_EQ(help.out[0], "usage: vipimport-cli dump [--sheet NAME|N] WORKBOOK");
}

std::string fixtureOf(const std::string& folder, const std::string& name) {
  return "'" + std::string(VIP_FIXTURES) + "/sheet/" + folder + "/" + name + "'";
}

TEST(DumpCommand, ListsTheSheets) {
  for (const char* folder : {"xls", "xlsx"}) {
    const std::string ext = folder;
    const DumpRun run = dump("--sheets " + fixtureOf(folder, "three_sheets." + ext));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, (std::vector<std::string>{
                           R"({"index":1,"name":"说明","visible":true,"rows":3,"cols":1})",
                           R"({"index":2,"name":"会员资料","visible":true,"rows":4,"cols":5})",
                           R"({"index":3,"name":"隐藏","visible":false,"rows":2,"cols":1})"}))
        << folder;
  }
  const DumpRun csv = dump("--sheets " + fixtureOf("csv", "gb18030.csv"));
  EXPECT_EQ(csv.out, (std::vector<std::string>{
                         R"({"index":1,"name":"gb18030","visible":true,"rows":3,"cols":4})"}));
}

TEST(DumpCommand, ShowsTheSheetChosenByNameOrPosition) {
  const std::string book = fixtureOf("xlsx", "three_sheets.xlsx");
  for (const char* choice : {"会员资料", "2"}) {
    const DumpRun run = dump(std::string("--sheet ") + choice + " " + book);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.size(), 5u);
    EXPECT_EQ(run.out[0], "{\"rows\": 4, \"cols\": 5}");
    EXPECT_EQ(run.out[2], R"(["VIP0001","王小明","男","13812345678","12.5"])");
  }
  // A name that only begins a sheet name does not match.
  const DumpRun missing = dump("--sheet 会员 " + book);
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_NE(missing.err.find("no sheet '会员' (its sheets: 1 '说明', 2 '会员资料', 3 '隐藏')"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(dump("--sheets --sheet 1 " + book).status, 2);
}

}  // namespace
