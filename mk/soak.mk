# JVM soak: SOAK_FRAMES report pairs (default one million) through JNICore.sendDataToJNI under
# -Xcheck:jni while getter threads query every device; resident memory, thread count and the
# VM's JNI local and global reference counts must stay flat (tests/soak/run-soak.sh).
# `make soak-ci` is a shortened run (SOAK_CI_FRAMES) for a quick check by hand.
SOAK_FRAMES ?= 1000000
SOAK_CI_FRAMES ?= 200000

.PHONY: soak soak-ci

soak: build
	tests/soak/run-soak.sh build $(SOAK_FRAMES)

soak-ci: build
	tests/soak/run-soak.sh build $(SOAK_CI_FRAMES)

# The full run takes well under a minute, so CI makes it whole.
CI_TARGETS += soak
