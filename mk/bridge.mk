# Java bridge: the JVM suite alone (real libBrixCore.so in a real JVM under -Xcheck:jni).
.PHONY: test-jvm
test-jvm: build
	ctest --test-dir build -L jvm --output-on-failure -j $(JOBS)
