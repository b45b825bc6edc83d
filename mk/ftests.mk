# Foundation suites (cipher, frame intake, report byte rule, battery levels, store, record
# layout) under ThreadSanitizer: the intake lock, the deferral of calls made inside a frame and
# the store's whole-record copies are only proven with a race detector watching.
FOUNDATION_SUITES := test_cipher test_report_bytes test_tim_subtract test_intake test_jni_intake \
                     test_battery test_store test_records_layout
ftests_empty :=
ftests_space := $(ftests_empty) $(ftests_empty)

.PHONY: test-tsan-foundation
test-tsan-foundation: deps
	cmake -S . -B build-tsan $(CMAKE_COMMON) -DBRIX_SANITIZE=thread -DBRIX_BUILD_JAVA=OFF
	cmake --build build-tsan -j $(JOBS) --target $(FOUNDATION_SUITES)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j $(JOBS) \
	  -R '^($(subst $(ftests_space),|,$(strip $(FOUNDATION_SUITES))))\.'

CI_TARGETS += test-tsan-foundation
