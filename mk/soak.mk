# JVM soak: SOAK_FRAMES report pairs (default one million) through JNICore.sendDataToJNI under
# -Xcheck:jni while getter threads query every device; resident memory, thread count and the
# VM's JNI local and global reference counts must stay flat (tests/soak/run-soak.sh).
# `make soak-ci` is the shortened run that CI makes.
SOAK_FRAMES ?= 1000000
SOAK_CI_FRAMES ?= 200000

.PHONY: soak soak-ci

soak: build
	tests/soak/run-soak.sh build $(SOAK_FRAMES)

soak-ci: build
	tests/soak/run-soak.sh build $(SOAK_CI_FRAMES)

# soak-ci joins CI_TARGETS once the Java bridge (initSo and the getters) is in.
