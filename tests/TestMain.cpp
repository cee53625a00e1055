// The main of every test executable. The files of one test folder share an executable (one link
// instead of one per file); ctest still runs each file as a test of its own, in a process of its
// own, by naming it: --kite-file=host/storage/PlistTest.cpp (its path below tests/) runs only the tests
// that file defines, narrowed further by --gtest_filter if one is given too.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

namespace {

// gtest's filter patterns: '*' matches any run of characters, '?' one.
bool globMatches(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '?' || (*pattern != '*' && *pattern != '\0' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

bool matchesAny(const std::string& name, const std::string& patterns) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(':', start);
        if (end == std::string::npos) {
            end = patterns.size();
        }
        if (globMatches(patterns.substr(start, end - start).c_str(), name.c_str())) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// "POSITIVE-NEGATIVE", as --gtest_filter reads it.
bool matchesFilter(const std::string& name, const std::string& filter) {
    const size_t dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    if (!matchesAny(name, positive.empty() ? "*" : positive)) {
        return false;
    }
    return dash == std::string::npos || !matchesAny(name, filter.substr(dash + 1));
}

// The compiler may have been given the source by an absolute or a relative path.
bool isFile(const char* path, const std::string& below_tests) {
    const std::string tail = "tests/" + below_tests;
    const size_t length = std::strlen(path);
    if (length < tail.size() || tail.compare(0, tail.size(), path + length - tail.size()) != 0) {
        return false;
    }
    return length == tail.size() || path[length - tail.size() - 1] == '/';
}

} // namespace

int main(int argc, char** argv) {
    // Taken out before gtest sees the arguments, so a death test's child (which gets them again
    // with a filter naming its one test) is not narrowed a second time.
    std::string file;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--kite-file=", 12) == 0) {
            file = argv[i] + 12;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    ::testing::InitGoogleTest(&argc, argv);
    if (!file.empty()) {
        const std::string given = GTEST_FLAG_GET(filter);
        const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
        std::string filter;
        int defined = 0;
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const ::testing::TestInfo& test = *suite.GetTestInfo(j);
                if (!isFile(test.file(), file)) {
                    continue;
                }
                ++defined;
                const std::string name = std::string(suite.name()) + "." + test.name();
                if (matchesFilter(name, given)) {
                    filter += (filter.empty() ? "" : ":") + name;
                }
            }
        }
        if (defined == 0) {
            std::cerr << argv[0] << " holds no tests from tests/" << file << "\n";
            return 1;
        }
        GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
    }
    return RUN_ALL_TESTS();
}
