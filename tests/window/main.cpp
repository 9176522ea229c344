// One Qt Test program for the window: every test class runs in turn under
// one QApplication (offscreen platform). For CTest, which runs each test
// function as a test of its own:
//   test_window --classes                 the test classes, one a line
//   test_window --class NAME [QTEST ARGS] that class alone (-functions lists
//                                         its functions; a function name
//                                         runs that one)
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <vector>

int runPubsTests(int argc, char** argv);
int runWorkbookDialogTests(int argc, char** argv);
int runConnectionDialogTests(int argc, char** argv);
int runTForm1Tests(int argc, char** argv);

namespace {

struct TestClass {
  const char* name;
  int (*run)(int argc, char** argv);
};

constexpr TestClass kClasses[] = {
    {"PubsTest", runPubsTests},
    {"WorkbookDialogTest", runWorkbookDialogTests},
    {"ConnectionDialogTest", runConnectionDialogTests},
    {"TForm1Test", runTForm1Tests},
};

int runOne(const char* name, int argc, char** argv) {
  for (const TestClass& test : kClasses) {
    if (std::strcmp(test.name, name) != 0) continue;
    // The program's name, then Qt Test's own arguments.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 3, argv + argc);
    args.push_back(nullptr);
    return test.run(static_cast<int>(args.size()) - 1, args.data());
  }
  std::fprintf(stderr, "test_window: no test class %s\n", name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--classes") == 0) {
    for (const TestClass& test : kClasses)
      std::puts(test.name);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--class") == 0) return runOne(argv[2], argc, argv);
  int failed = 0;
  for (const TestClass& test : kClasses)
    failed += test.run(argc, argv);
  return failed == 0 ? 0 : 1;
}
