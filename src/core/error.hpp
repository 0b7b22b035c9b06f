#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zode {

// The error value of every fallible operation: a chain of Russian messages,
// outermost first, down to the system, format or network text.
struct Error {
    std::vector<std::string> messages;

    Error() = default;
    explicit Error(std::string message) { messages.push_back(std::move(message)); }

    // The same error seen from one layer up.
    [[nodiscard]] Error wrapped(std::string outer) const& {
        Error e;
        e.messages.reserve(messages.size() + 1);
        e.messages.push_back(std::move(outer));
        e.messages.insert(e.messages.end(), messages.begin(), messages.end());
        return e;
    }
    [[nodiscard]] Error wrapped(std::string outer) && {
        messages.insert(messages.begin(), std::move(outer));
        return std::move(*this);
    }

    // The outermost message.
    [[nodiscard]] std::string short_text() const { return messages.empty() ? std::string() : messages.front(); }
    // Every message joined by ": ".
    [[nodiscard]] std::string full_text() const {
        std::string out;
        for (size_t i = 0; i < messages.size(); ++i) {
            if (i) out += ": ";
            out += messages[i];
        }
        return out;
    }
    // The innermost message (the system's or the format's own text).
    [[nodiscard]] const std::string& innermost() const { return messages.back(); }

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
// Wraps an error from below with this layer's message.
inline std::unexpected<Error> fail(std::string outer, Error inner) {
    return std::unexpected(std::move(inner).wrapped(std::move(outer)));
}

// fmt-formatted message: fail_f("Недопустимый путь: {}", path).
template <class... Args>
std::unexpected<Error> fail_f(fmt::format_string<Args...> format, Args&&... args) {
    return fail(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace zode

// Propagates the error of an expected; evaluates to its value otherwise.
// auto bytes = ZODE_TRY(read_file(...));
#define ZODE_TRY(expr)                                                  \
    ({                                                                  \
        auto&& zode_try_result_ = (expr);                               \
        if (!zode_try_result_) return std::unexpected(std::move(zode_try_result_).error()); \
        std::move(zode_try_result_).value();                            \
    })
// As ZODE_TRY, wrapping the error with this layer's message.
#define ZODE_TRY_WRAP(expr, message)                                    \
    ({                                                                  \
        auto&& zode_try_result_ = (expr);                               \
        if (!zode_try_result_)                                          \
            return std::unexpected(std::move(zode_try_result_).error().wrapped(message)); \
        std::move(zode_try_result_).value();                            \
    })
