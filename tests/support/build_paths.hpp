#pragma once

// Where this build keeps the checkout, the program and the test helper.
// They are defined once, in a source the build generates, rather than on
// every compile line: a clone in another folder then compiles everything
// else from ccache. The macros keep the names the tests have always used.

namespace zode::test {

extern const char kSourceDir[];
extern const char kExecutable[];
extern const char kTestHelper[];

}  // namespace zode::test

#define ZODE_SOURCE_DIR ::zode::test::kSourceDir
#define ZODE_EXECUTABLE ::zode::test::kExecutable
#define ZODE_TEST_HELPER ::zode::test::kTestHelper
