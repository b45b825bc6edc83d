# ThreadSanitizer tree: the native suites (the stress suite included) with every thread of the
# library instrumented. Any report fails the run.
.PHONY: test-tsan

test-tsan: deps
	cmake --preset tsan $(CMAKE_COMMON)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

CI_TARGETS += test-tsan
