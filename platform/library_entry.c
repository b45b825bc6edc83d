/* The shared library's own translation unit: everything it exports comes from the core archive,
 * linked whole. */
typedef int brix_library_entry_unused;
