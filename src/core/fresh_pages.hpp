#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// A fresh array costs a page fault per 4 KiB page on its first write, more than the write itself
// on a long array; asking the kernel for all of its pages in one call costs less per page. Only
// for arrays about to be written whole: every page is backed at once. (2 MiB pages would save
// more where memory is plentiful, but where freed memory goes back to a hypervisor they made a
// fit several times slower.)
inline void populateFreshPages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Shorter arrays usually come from memory the allocator has used before.
  constexpr size_t kFrom = size_t{1} << 22;
  constexpr uintptr_t kPage = 4096;
  if (data == nullptr || bytes < kFrom) return;
  // Whole pages inside the array only: the pages at its ends may hold other data.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
  // A kernel without the call leaves the faults to the writes.
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Room for n elements whose pages come in one call; the caller then writes all of them.
template <class T>
void reserveFresh(std::vector<T>& vec, size_t n) {
  vec.reserve(n);
  populateFreshPages(vec.data(), vec.capacity() * sizeof(T));
}
