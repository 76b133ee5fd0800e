// Compiler-specific hints, guarded in this one place.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
// Lets the compiler check a printf-style format against its arguments.
#define QUORVEX_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
// Asks for the cache line at `address` ahead of its use.
#define QUORVEX_PREFETCH(address) __builtin_prefetch(address)
#else
#define QUORVEX_PRINTF(fmt_index, first_arg)
#define QUORVEX_PREFETCH(address) ((void)(address))
#endif
