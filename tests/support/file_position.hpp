#pragma once

// Where the next write of an open file lands, by each system's own call: the
// power-cut recorder places each write it sees.

#include <cstdint>

namespace zode::test {

// `native` is a descriptor, on Windows a HANDLE.
std::uint64_t file_position(std::intptr_t native);

}  // namespace zode::test
