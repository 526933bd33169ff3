#pragma once

// QRL_ASAN is defined where AddressSanitizer instruments the build (GCC and clang), for code
// that tells it about memory of its own mappings.
#if defined(__SANITIZE_ADDRESS__)
#define QRL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRL_ASAN 1
#endif
#endif
