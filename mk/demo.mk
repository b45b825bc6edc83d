# The demo (docs/demo.md): the scripted session simulated, then played in real time (about ten
# seconds) through the JVM host under -Xcheck:jni; prints the summary and leaves the picture
# build/demo/tracking.png with the CSV files and captures in build/demo/. Real time, so not in
# CI_TARGETS; CTest's demo_smoke runs the same path unpaced.
.PHONY: demo

# Only what the demo runs is built (the library, the jars, brix-simulate, brix-replay).
demo: configure
	cmake --build build -j $(JOBS) --target brix_demo
	tools/demo/run-demo.sh --build-dir build --out build/demo
