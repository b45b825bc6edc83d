# brixcore.aar: the Java classes, the manifest (the jar's minimum API level), the consumer keep
# rules and libBrixCore.so for arm64-v8a, armeabi-v7a and x86_64, built with the NDK through the
# root CMakeLists.txt's ANDROID branch (16 KiB pages) into build-android-<abi>/. Needs an NDK:
# ANDROID_NDK or ANDROID_NDK_HOME names its folder; without one it says so and stops. The key
# is the labelled test key unless KEY_FILE names the kit's (make aar KEY_FILE=/path/key.txt): an
# archive built with the test key decodes no real kit. The jar comes from a configuration without
# the tests (build-jar/), so a JDK, CMake and the NDK are all it needs.
AAR_ABIS := arm64-v8a armeabi-v7a x86_64
AAR_NDK := $(or $(ANDROID_NDK),$(ANDROID_NDK_HOME))
KEY_FILE ?= $(CURDIR)/tests/TEST_ONLY_cipher_key.txt
AAR := build/brixcore.aar

.PHONY: aar

aar:
	@if [ -z "$(AAR_NDK)" ]; then \
	  echo "make aar: no Android NDK: set ANDROID_NDK or ANDROID_NDK_HOME to the NDK's folder" >&2; \
	  exit 1; fi
	@if [ ! -f "$(AAR_NDK)/build/cmake/android.toolchain.cmake" ]; then \
	  echo "make aar: $(AAR_NDK) holds no build/cmake/android.toolchain.cmake: not an NDK" >&2; \
	  exit 1; fi
	cmake -S . -B build-jar $(CMAKE_COMMON) -DBRIX_BUILD_TESTS=OFF -DBRIX_CIPHER_KEY_FILE=$(KEY_FILE)
	cmake --build build-jar --target brixcore_jar -j $(JOBS)
	@set -e; min_api=$$(sed -n 's/^BRIX_ANDROID_MIN_API:INTERNAL=//p' build-jar/CMakeCache.txt); \
	libs=""; \
	for abi in $(AAR_ABIS); do \
	  cmake -S . -B build-android-$$abi $(CMAKE_COMMON) \
	    -DCMAKE_TOOLCHAIN_FILE=$(AAR_NDK)/build/cmake/android.toolchain.cmake \
	    -DANDROID_ABI=$$abi -DANDROID_PLATFORM=android-$$min_api -DCMAKE_BUILD_TYPE=Release \
	    -DBRIX_CIPHER_KEY_FILE=$(KEY_FILE); \
	  cmake --build build-android-$$abi --target BrixCore -j $(JOBS); \
	  so=build-android-$$abi/libBrixCore.so; \
	  if readelf -lW $$so | awk '$$1 == "LOAD" && $$NF != "0x4000" { bad = 1 } END { exit !bad }'; then \
	    echo "make aar: $$so has a LOAD segment not aligned to 16 KiB" >&2; exit 1; fi; \
	  libs="$$libs;$$abi=$(CURDIR)/$$so"; \
	done; \
	mkdir -p build; \
	cmake -DJAR=$(CURDIR)/build-jar/brixcore.jar -DRULES=$(CURDIR)/java/consumer-rules.pro \
	  -DMANIFEST=$(CURDIR)/android/aar/AndroidManifest.xml.in -DMIN_API=$$min_api \
	  "-DLIBS=$${libs#;}" -DOUT=$(CURDIR)/$(AAR) -DWORK=$(CURDIR)/build/aar \
	  -P android/pack_aar.cmake
