# Style checks: clang-format over every C and C++ source, clang-tidy over the core (its bugprone,
# analyzer, concurrency, performance and misc checks; settings in .clang-tidy). Uses the compile
# database of build/.
.PHONY: lint
lint: build
	@bad=0; for f in $$(git ls-files '*.cpp' '*.h' '*.c'); do \
	  clang-format --dry-run -Werror "$$f" >/dev/null 2>&1 || { echo "not formatted: $$f"; bad=1; }; \
	done; [ $$bad -eq 0 ]
	run-clang-tidy -p build -quiet $$(git ls-files 'intake/*.cpp' 'decode/*.cpp' 'store/*.cpp' \
	  'predict/*.cpp' 'input/*.cpp' 'quat/*.cpp' 'platform/*.cpp' 'jni/*.cpp') > build/clang-tidy.log 2>&1 || \
	  { grep -E 'warning:|error:' build/clang-tidy.log; exit 1; }
	@echo "lint clean"

CI_TARGETS += lint
