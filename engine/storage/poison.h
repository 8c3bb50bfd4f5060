// Marks memory the engine keeps but no one may read (spare blocks, the unused
// tail of a buffer) for AddressSanitizer; nothing in other builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VDB_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VDB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VDB_POISON(p, n) ((void)(p), (void)(n))
#define VDB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
