#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace abonentary::engine {

// An allocator for arrays of many megabytes that are filled once: such an array
// is mapped on its own and asks for transparent huge pages, so that filling it
// takes one page fault per two megabytes instead of one per four kilobytes, and
// freeing it gives the memory back at once. Smaller arrays come from the heap.
template <typename T> class LargePages {
public:
    using value_type = T;

    LargePages() = default;
    template <typename U> LargePages(const LargePages<U> &) noexcept {}

    T *allocate(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < Threshold)
            return std::allocator<T>().allocate(count);
        // Mapped with a huge page to spare and trimmed, so that it starts at a huge page's boundary.
        const size_t size = mappedSize(bytes);
        void *mapped = ::mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        char *const start = static_cast<char *>(mapped);
        char *const aligned = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(start) + HugePage - 1) & ~(HugePage - 1));
        if (aligned > start)
            ::munmap(start, size_t(aligned - start));
        if (aligned + size < start + size + HugePage)
            ::munmap(aligned + size, size_t(start + size + HugePage - (aligned + size)));
        ::madvise(aligned, size, MADV_HUGEPAGE);
        return reinterpret_cast<T *>(aligned);
    }

    void deallocate(T *address, size_t count) noexcept
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < Threshold)
            std::allocator<T>().deallocate(address, count);
        else
            ::munmap(address, mappedSize(bytes));
    }

    template <typename U> bool operator==(const LargePages<U> &) const noexcept { return true; }

private:
    static constexpr size_t Threshold = size_t(1) << 20;
    static constexpr size_t HugePage = size_t(2) << 20;
    static size_t mappedSize(size_t bytes) { return (bytes + HugePage - 1) & ~(HugePage - 1); }
};

template <typename T> using LargeVector = std::vector<T, LargePages<T>>;

} // namespace abonentary::engine
