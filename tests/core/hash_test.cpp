#include <gtest/gtest.h>

#include "core/hash.hpp"

namespace zode {
namespace {

TEST(Hash, Sha256OfKnownInputs) {
    EXPECT_EQ(hex_lower(sha256_raw("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 streaming;
    streaming.update("a");
    streaming.update("bc");
    EXPECT_EQ(streaming.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hash, HexRoundTripAndDigestForm) {
    EXPECT_EQ(hex_decode("00fFa1"), std::string("\x00\xff\xa1", 3));
    EXPECT_FALSE(hex_decode("abc"));
    EXPECT_FALSE(hex_decode("zz"));
    EXPECT_TRUE(is_sha256_hex(std::string(64, 'a')));
    EXPECT_FALSE(is_sha256_hex(std::string(64, 'A')));
    EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
}

}  // namespace
}  // namespace zode
