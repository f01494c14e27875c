#include "common/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace quenzar {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    if (size < 2 * huge_page) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + size) & ~(huge_page - 1);
    // Purely advice: memory and content stay as they are whether or not the kernel follows it.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): madvise takes the aligned address as a pointer.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void reserve_large(std::string& text, std::size_t capacity) {
    if (capacity <= text.capacity()) return;
    text.reserve(capacity);
    prefer_huge_pages(text.data() + text.size(), text.capacity() - text.size());
}

}  // namespace quenzar
