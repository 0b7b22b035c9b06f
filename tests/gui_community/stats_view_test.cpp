// The ratings summary: the share of likes and the Russian plural of the count.

#include <gtest/gtest.h>

#include <limits>

#include "gui_community/stats_view.hpp"

namespace zode::gui_community {
namespace {

TEST(RatingsLabel, ShareAndPlural) {
    struct Case {
        std::uint64_t positive, negative;
        const char* text;
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {3, 1, "75% положительных · 4 оценки"},
        {1, 0, "100% положительных · 1 оценка"},
        {11, 0, "100% положительных · 11 оценок"},
        {1, 1, "50% положительных · 2 оценки"},
        {2, 1, "67% положительных · 3 оценки"},
        {0, 0, "Пока нет оценок"},
        {21, 0, "100% положительных · 21 оценка"},
        {0, 112, "0% положительных · 112 оценок"},
        {61, 61, "50% положительных · 122 оценки"},
        // The count saturates instead of wrapping to a small number.
        {max, 5, "100% положительных · 18446744073709551615 оценок"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ratings_label(Stats{.positive = c.positive, .negative = c.negative}), c.text);
    }
}

}  // namespace
}  // namespace zode::gui_community
