/*
 * Exported functions that the library calls itself. An exported name may be interposed by
 * another definition in the process, so a call to it from inside libBrixCore.so goes through
 * the PLT and the compiler may neither inline it nor bind it directly. Each such function is
 * therefore defined once under a hidden name, brix_<name>, which the library's own code calls,
 * and exported under its own name as an alias of that same definition:
 *
 *     BRIX_HIDDEN int32_t brix_getBattery(int32_t value) { ... }
 *     BRIX_EXPORT_ALIAS(getBattery);
 *
 * The hidden name is never exported (the version script lists only the exported names, and a
 * hidden symbol cannot be exported at all). A module's header declares the hidden names that
 * other modules call, with BRIX_HIDDEN. Exported data items get no alias: a program that
 * reads one through a copy relocation owns the copy the library must keep using.
 *
 * Compile-time only; no state, no threads.
 */
#ifndef BRIX_PLATFORM_EXPORT_ALIAS_H
#define BRIX_PLATFORM_EXPORT_ALIAS_H

#define BRIX_HIDDEN __attribute__((visibility("hidden")))

/* GCC infers attributes such as nothrow on the definition and wants the alias to carry them
 * too; copy does that (and leaves the alias's default visibility alone). Clang has no copy. */
#if defined(__has_attribute)
#if __has_attribute(copy)
#define BRIX_ALIAS_ATTRIBUTES(name) __attribute__((alias("brix_" #name), copy(brix_##name)))
#endif
#endif
#ifndef BRIX_ALIAS_ATTRIBUTES
#define BRIX_ALIAS_ATTRIBUTES(name) __attribute__((alias("brix_" #name)))
#endif

/* The exported name as an alias of brix_<name>, defined above it in the same file. */
#define BRIX_EXPORT_ALIAS(name) extern "C" decltype(brix_##name) name BRIX_ALIAS_ATTRIBUTES(name)

#endif
