#pragma once

// Memory for decoded pictures. A 4000×3000 picture is 48 MB of fresh pages,
// and touching them one 4 KiB fault at a time can cost more than decoding
// into them; large blocks are mapped apart from the heap on large pages
// where the system gives them, and faulted in by one call.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace zode::platform {

// Blocks of at least this many bytes are mapped; smaller ones come from the heap.
inline constexpr std::size_t kMappedPictureBytes = std::size_t{1} << 20;

// What a block of `bytes` takes from the system: the mapped ones in whole
// large pages. A memory budget charges this, not `bytes`.
std::size_t picture_memory_footprint(std::size_t bytes);

// Zeroed memory of `bytes` (at least kMappedPictureBytes), already faulted
// in; nullptr when the system refuses. Give it back with release_picture_memory.
void* map_picture_memory(std::size_t bytes);
void release_picture_memory(void* block, std::size_t bytes);

// Elements are left uninitialised on resize: a decoder writes every byte.
template <typename T>
struct PictureAllocator {
    using value_type = T;
    PictureAllocator() = default;
    template <typename U>
    PictureAllocator(const PictureAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kMappedPictureBytes) return static_cast<T*>(::operator new(bytes));
        void* block = map_picture_memory(bytes);
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kMappedPictureBytes) {
            ::operator delete(block);
        } else {
            release_picture_memory(block, bytes);
        }
    }
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const PictureAllocator&, const PictureAllocator&) = default;
};

using PictureBytes = std::vector<std::uint8_t, PictureAllocator<std::uint8_t>>;

}  // namespace zode::platform
