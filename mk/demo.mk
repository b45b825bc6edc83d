# The demo (docs/demo.md): the scripted session simulated, then played in real time (about ten
# seconds) through the JVM host under -Xcheck:jni; prints the summary and leaves the picture
# build/demo/tracking.png with the CSV files and captures in build/demo/. Real time, so not in
# CI_TARGETS; CTest's demo_smoke runs the same path unpaced.
.PHONY: demo

# Only what the demo runs is built (the library, the jars, brix-simulate, brix-replay,
# brix-view).
demo: configure
	cmake --build build -j $(JOBS) --target brix_demo
	tools/demo/run-demo.sh --build-dir build --out build/demo
	@. build/brix-demo.env && build/brix-view --hmd-type $$DEMO_HMD_TYPE --channel-key $$DEMO_CHANNEL_KEY \
	  -o build/demo/session.html build/demo/input.cap
