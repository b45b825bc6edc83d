# ARM ABIs: the library and its native suites cross-built with Debian's cross compilers for
# 64-bit ARM (build-aarch64/) and 32-bit ARM hard-float (build-armhf/), run under qemu-user
# through ctest (the toolchain files set the emulator, so test discovery runs under it too),
# then the kept fuzz inputs replayed on both and compared bit for bit with the x86-64 build.
# Only the native suites run there (label native): the JVM suite is left out (no ARM JVM), and
# so are the tools' command-line cases, which start the tools as host programs.
ARM_ABIS := aarch64 armhf

.PHONY: arm-deps test-arm $(addprefix test-arm-,$(ARM_ABIS))

arm-deps:
	@tools/install-arm-deps.sh

define arm_abi_rules
test-arm-$(1): arm-deps
	cmake --preset $(1) $(CMAKE_COMMON)
	cmake --build --preset $(1) -j $(JOBS)
	ctest --preset $(1) -j $(JOBS)
endef
$(foreach abi,$(ARM_ABIS),$(eval $(call arm_abi_rules,$(abi))))

test-arm: build $(addprefix test-arm-,$(ARM_ABIS))
	tools/compare-replay.sh build $(addprefix build-,$(ARM_ABIS))

CI_TARGETS += test-arm
