#include <gtest/gtest.h>

#include "platform/checked_files.hpp"

namespace zode {
namespace {

// A device would never end.
TEST(HashFileChecked, RefusesDevices) {
    for (const char* device : {"NUL", "\\\\.\\NUL"}) {
        auto hashed = hash_file_checked(device);
        ASSERT_FALSE(hashed) << device;
        EXPECT_EQ(hashed.error().full_text(), "Неверный тип или слишком большой файл") << device;
    }
}

}  // namespace
}  // namespace zode
