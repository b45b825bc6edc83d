# The store's sequence counters under ThreadSanitizer: whole-record copies without a lock are
# only proven with a race detector watching (every word is an atomic, so any plain access that
# slipped in would show as a race).
PERF_TSAN_SUITES := test_store test_store_sequence

.PHONY: test-tsan-store
test-tsan-store: deps
	cmake -S . -B build-tsan $(CMAKE_COMMON) -DBRIX_SANITIZE=thread -DBRIX_BUILD_JAVA=OFF
	cmake --build build-tsan -j $(JOBS) --target $(PERF_TSAN_SUITES)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j $(JOBS) \
	  -R '^(test_store|test_store_sequence)\.'

CI_TARGETS += test-tsan-store
