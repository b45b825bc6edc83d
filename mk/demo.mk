# The demo (docs/demo.md): the scripted session simulated, then played in real time (10 s)
# through the JVM host under -Xcheck:jni and once more by brix-view (10 s) for the session page;
# prints the summary and leaves the pictures and the page in build/demo/ with the CSV files and
# captures. Real time, so not in CI_TARGETS; CTest's demo_smoke runs the same path unpaced.
.PHONY: demo

# Its own tree, build-demo/, without the tests: it needs only the packages of
# `tools/install-deps.sh --demo`, and builds only what the demo runs (the library, the jars,
# brix-simulate, brix-replay, brix-view). The outputs go where the docs say, build/demo/.
demo:
	@tools/install-deps.sh --demo
	cmake --preset demo $(CMAKE_COMMON)
	cmake --build --preset demo -j $(JOBS)
	tools/demo/run-demo.sh --build-dir build-demo --out build/demo
