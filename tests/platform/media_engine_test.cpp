#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "platform/media_engine.hpp"

namespace zode::platform {
namespace {

constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kEndless = std::numeric_limits<double>::infinity();

TEST(MediaInput, SeeksStayBetweenTheStartAndAKnownEnd) {
    struct Case {
        double asked;
        double duration;
        std::optional<double> target;
    } cases[] = {
        {3, 10, 3},           {0, 10, 0},          {10, 10, 10},         {12.5, 10, 10},
        {-5, 10, 0},          {-kEndless, 10, {}}, {kEndless, 10, {}},   {kNoNumber, 10, {}},
        {100, kNoNumber, 100}, {100, kEndless, 100}, {-1, kNoNumber, 0},  {4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked << " of " << c.duration);
        EXPECT_EQ(seek_target(c.asked, c.duration), c.target);
    }
}

TEST(MediaInput, VolumesAreClampedAndNonFiniteOnesIgnored) {
    struct Case {
        double asked;
        std::optional<double> target;
    } cases[] = {{0.65, 0.65}, {0, 0}, {1, 1}, {1.7, 1}, {-0.2, 0}, {kEndless, {}}, {-kEndless, {}}, {kNoNumber, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(volume_target(c.asked), c.target);
    }
}

}  // namespace
}  // namespace zode::platform
