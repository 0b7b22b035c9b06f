#include "platform/picture_memory.hpp"

#include <windows.h>

#include <cstdint>

namespace zode::platform {

namespace {

// VirtualAlloc hands out whole 64 KiB regions; large pages need a privilege
// that a user's process does not hold.
constexpr std::size_t kRegion = std::size_t{64} << 10;

}  // namespace

std::size_t picture_memory_footprint(std::size_t bytes) {
    if (bytes < kMappedPictureBytes) return bytes;
    return bytes > SIZE_MAX - kRegion ? SIZE_MAX : (bytes + kRegion - 1) / kRegion * kRegion;
}

void* map_picture_memory(std::size_t bytes) {
    const std::size_t size = picture_memory_footprint(bytes);
    if (size == SIZE_MAX) return nullptr;
    void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block) return nullptr;
    // A wish: without it the pages fault in as the decoder writes them.
    WIN32_MEMORY_RANGE_ENTRY range{block, size};
    ::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &range, 0);
    return block;
}

void release_picture_memory(void* block, std::size_t) {
    if (block) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace zode::platform
