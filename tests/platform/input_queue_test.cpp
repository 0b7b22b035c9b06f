#include "platform/input_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zode::platform {
namespace {

// Events written as words: "K8+" key 8 down, "K8-" up, "B0+" button 0 down,
// "Ta" the text "a"; frames as the words each takes, split by "|".
InputEvent parse(const std::string& word) {
    InputEvent event;
    if (word[0] == 'T') {
        event.kind = InputEvent::Kind::Text;
        event.code = word[1];
        return event;
    }
    event.kind = word[0] == 'K' ? InputEvent::Kind::Key : InputEvent::Kind::Button;
    event.code = std::stoi(word.substr(1, word.size() - 2));
    event.down = word.back() == '+';
    return event;
}

std::string word_of(const InputEvent& event) {
    if (event.kind == InputEvent::Kind::Text) return "T" + std::string(1, char(event.code));
    return (event.kind == InputEvent::Kind::Key ? "K" : "B") + std::to_string(event.code) + (event.down ? "+" : "-");
}

std::string frames_of(const std::vector<std::string>& words) {
    InputQueue queue;
    for (const auto& w : words) push_input(queue, parse(w));
    std::string frames;
    for (int guard = 0; !queue.events.empty() && guard < 100; ++guard) {
        if (!frames.empty()) frames += " | ";
        std::string frame;
        for (const InputEvent& e : take_frame_input(queue)) frame += (frame.empty() ? "" : " ") + word_of(e);
        frames += frame;
    }
    return frames;
}

TEST(InputQueue, EachFrameTakesWhatItCanTellApart) {
    struct Case {
        const char* what;
        std::vector<std::string> events;
        const char* frames;
    } cases[] = {
        {"a tap: press, then release", {"K259+", "K259-"}, "K259+ | K259-"},
        {"three taps of one key", {"K259+", "K259-", "K259+", "K259-", "K259+", "K259-"},
         "K259+ | K259- | K259+ | K259- | K259+ | K259-"},
        {"taps of different keys share frames", {"K259+", "K261+", "K259-", "K261-"}, "K259+ K261+ | K259- K261-"},
        {"a click shorter than a frame", {"B0+", "B0-"}, "B0+ | B0-"},
        {"a double click", {"B0+", "B0-", "B0+", "B0-"}, "B0+ | B0- | B0+ | B0-"},
        {"a button and a key at once", {"B1+", "K257+"}, "B1+ K257+"},
        {"text runs on", {"Ta", "Tb", "Tc"}, "Ta Tb Tc"},
        {"typed letters: key, text, key apart",
         {"K65+", "Ta", "K65-", "K66+", "Tb", "K66-"}, "K65+ | Ta | K65- K66+ | Tb | K66-"},
        {"text keeps its place against a key", {"Ta", "Tb", "K259+", "K259-", "Tc"}, "Ta Tb | K259+ | K259- | Tc"},
        {"a shortcut keeps its modifier", {"K341+", "K65+", "K65-", "K341-"}, "K341+ K65+ | K65- K341-"},
    };
    for (const auto& c : cases) EXPECT_EQ(frames_of(c.events), c.frames) << c.what;
}

}  // namespace
}  // namespace zode::platform
