#pragma once

// The failures of an open or a bounded read, shared by both sides of files.hpp.

#include <expected>

#include "platform/files.hpp"

namespace zode::platform {

inline std::unexpected<OpenFailure> open_failure(OpenProblem problem, Error error) {
    return std::unexpected(OpenFailure{problem, std::move(error)});
}

inline std::unexpected<OpenFailure> generic_failure(OpenProblem problem) {
    switch (problem) {
        case OpenProblem::Link: return open_failure(problem, Error("Символическая ссылка"));
        case OpenProblem::NotRegular: return open_failure(problem, Error("Не обычный файл"));
        case OpenProblem::TooLarge: return open_failure(problem, Error("Файл слишком большой"));
        default: return open_failure(problem, Error("Ошибка открытия файла"));
    }
}

}  // namespace zode::platform
