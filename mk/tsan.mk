# ThreadSanitizer tree: the native suites (the stress suite included) with every thread of the
# library instrumented. Any report fails the run.
.PHONY: test-tsan

test-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_COMMON) -DBRIX_SANITIZE=thread -DBRIX_BUILD_JAVA=OFF
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

CI_TARGETS += test-tsan
