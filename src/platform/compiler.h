// Compiler-specific hints, guarded in this one place.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
// Lets the compiler check a printf-style format against its arguments.
#define QUORVEX_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define QUORVEX_PRINTF(fmt_index, first_arg)
#endif

#if defined(__EMSCRIPTEN__)
// WebAssembly has no prefetch: a load whose value is dropped asks for the
// cache line all the same, and the processor goes on while it comes. Only
// addresses that are read later anyway are given.
#define QUORVEX_PREFETCH(address) ((void)*reinterpret_cast<const volatile char*>(address))
#elif defined(__GNUC__) || defined(__clang__)
// Asks for the cache line at `address` ahead of its use.
#define QUORVEX_PREFETCH(address) __builtin_prefetch(address)
#else
#define QUORVEX_PREFETCH(address) ((void)(address))
#endif
