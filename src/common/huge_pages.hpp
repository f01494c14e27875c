#pragma once

#include <cstddef>
#include <string>

namespace quenzar {

// Asks the kernel to back the 2 MiB-aligned part of [data, data + size) with transparent huge
// pages. Dashboards and data URLs run to tens of megabytes, and filling fresh memory one 4 KiB
// page fault at a time costs more than the work itself (several times more on virtual machines).
// Only worth it for buffers of a few megabytes; smaller ones are left alone.
void prefer_huge_pages(void* data, std::size_t size);

// Reserves `capacity` characters in `text` and applies prefer_huge_pages to the new buffer,
// before anything touches it.
void reserve_large(std::string& text, std::size_t capacity);

}  // namespace quenzar
