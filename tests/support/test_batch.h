#pragma once

// Several tests compiled as one program (the test command's batches): each test's QTEST_MAIN
// registers the test instead of defining main(), and the program runs the test its first argument
// names, alone in its process as before.

#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

namespace test_batch {

using Run = int (*)(int argc, char* argv[]);

struct Test {
    std::string name;
    Run run;
};

inline std::vector<Test>& tests()
{
    static std::vector<Test> all;
    return all;
}

// A test is named after its file: tests/presentation/test_theme.cpp is "test_theme".
inline bool add(const char* file, Run run)
{
    std::string name = file;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    tests().push_back({ name, run });
    return true;
}

inline int run(int argc, char* argv[])
{
    for (const Test& test : tests()) {
        if (argc < 2 || test.name != argv[1])
            continue;
        // Qt names the application after the program's path, and the test's settings and
        // temporary folders after the application: the test keeps the name its own program had.
        std::string self = argv[0];
        const auto slash = self.find_last_of('/');
        self.erase(slash == std::string::npos ? 0 : slash + 1);
        self += test.name;
        argv[1] = self.data();
        return test.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "usage: %s TEST [QtTest options]\ntests:\n", argv[0]);
    for (const Test& test : tests())
        std::fprintf(stderr, "  %s\n", test.name.c_str());
    return 2;
}

} // namespace test_batch

#define TEST_BATCH_JOIN2(a, b) a##b
#define TEST_BATCH_JOIN(a, b) TEST_BATCH_JOIN2(a, b)

// The body of Qt's own main(), in a function the batch's main() calls by the test's name.
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                        \
    static const bool TEST_BATCH_JOIN(testBatchEntry, __COUNTER__)                                 \
        = test_batch::add(__FILE__, [](int argc, char* argv[]) {                                   \
              QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                   \
              __VA_ARGS__                                                                          \
              TestObject tc;                                                                       \
              QTEST_SET_MAIN_SOURCE_PATH                                                           \
              return QTest::qExec(&tc, argc, argv);                                                \
          });
