#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/image_decoders.hpp"

namespace zode::media {

namespace {

thread_local DecodeBudget* current_budget = nullptr;
std::atomic<std::size_t> process_used{0}, process_most{0};

// Each block starts with its size, so that freeing it gives the budget back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

DecodeBudget::DecodeBudget(std::size_t limit) : limit_(limit), outer_(current_budget) { current_budget = this; }

DecodeBudget::~DecodeBudget() {
    // What the decode still held (its picture, now the caller's) leaves the process's count.
    process_used -= used_;
    current_budget = outer_;
}

DecodeBudget* DecodeBudget::current() { return current_budget; }

bool DecodeBudget::take(std::size_t bytes) {
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    const std::size_t now = process_used += bytes;
    std::size_t most = process_most.load();
    while (now > most && !process_most.compare_exchange_weak(most, now)) {
    }
    return true;
}

void DecodeBudget::give(std::size_t bytes) {
    bytes = std::min(bytes, used_);
    used_ -= bytes;
    process_used -= bytes;
}

std::size_t DecodeBudget::process_peak() { return process_most.load(); }

void* budget_malloc(std::size_t bytes) {
    if (bytes > SIZE_MAX - kHeader) return nullptr;
    DecodeBudget* budget = current_budget;
    if (budget && !budget->take(bytes + kHeader)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
    if (!block) {
        if (budget) budget->give(bytes + kHeader);
        return nullptr;
    }
    std::memcpy(block, &bytes, sizeof bytes);
    return block + kHeader;
}

void* budget_calloc(std::size_t count, std::size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    void* block = budget_malloc(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

void budget_free(void* block) {
    if (!block) return;
    auto* start = static_cast<unsigned char*>(block) - kHeader;
    std::size_t bytes;
    std::memcpy(&bytes, start, sizeof bytes);
    if (DecodeBudget* budget = current_budget) budget->give(bytes + kHeader);
    std::free(start);
}

void* budget_realloc(void* block, std::size_t bytes) {
    if (!block) return budget_malloc(bytes);
    auto* start = static_cast<unsigned char*>(block) - kHeader;
    std::size_t old_bytes;
    std::memcpy(&old_bytes, start, sizeof old_bytes);
    void* fresh = budget_malloc(bytes);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, std::min(old_bytes, bytes));
    budget_free(block);
    return fresh;
}

}  // namespace zode::media
