#include "platform/picture_memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace zode::platform {

namespace {

// Transparent huge pages on x86-64 and most 64-bit ARM systems.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

std::size_t picture_memory_footprint(std::size_t bytes) {
    if (bytes < kMappedPictureBytes) return bytes;
    return bytes > SIZE_MAX - kLargePage ? SIZE_MAX : round_up(bytes, kLargePage);
}

void* map_picture_memory(std::size_t bytes) {
    const std::size_t size = picture_memory_footprint(bytes);
    if (size == SIZE_MAX || size > SIZE_MAX - kLargePage) return nullptr;
    // One large page more, so that the block can start on a large page.
    const std::size_t reserved = size + kLargePage;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<unsigned char*>(mapped);
    auto* block = reinterpret_cast<unsigned char*>(round_up(reinterpret_cast<std::uintptr_t>(start), kLargePage));
    if (block > start) ::munmap(start, static_cast<std::size_t>(block - start));
    if (auto* tail = block + size; tail < start + reserved)
        ::munmap(tail, static_cast<std::size_t>(start + reserved - tail));
    // Both are wishes: without large pages or pre-faulting the block still works.
    ::madvise(block, size, MADV_HUGEPAGE);
    ::madvise(block, size, MADV_POPULATE_WRITE);
    return block;
}

void release_picture_memory(void* block, std::size_t bytes) {
    if (block) ::munmap(block, picture_memory_footprint(bytes));
}

}  // namespace zode::platform
