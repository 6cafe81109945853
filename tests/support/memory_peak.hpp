// The peak memory of the test process, for checks that an input costs no
// more than it should.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

namespace velmo::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Forgets the peak reached so far, so the next reading covers only what
// follows (Linux: the peak resident size is reset through clear_refs).
inline void resetMemoryPeak() {
    ::malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

inline long memoryPeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace velmo::test
