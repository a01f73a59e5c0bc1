#pragma once
// Whether blocks come from a sanitizer's allocator, which ignores glibc's
// malloc settings: tests of those settings skip then.
namespace support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool OWN_ALLOCATOR = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool OWN_ALLOCATOR = true;
#else
inline constexpr bool OWN_ALLOCATOR = false;
#endif
#else
inline constexpr bool OWN_ALLOCATOR = false;
#endif

} // namespace support
