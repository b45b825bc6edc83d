# Platform pieces: the Android log and the JNI headers.
# On Android (the NDK toolchain file sets ANDROID) both come from the NDK. On a host, the log is
# Debian's android-liblog-dev (the real __android_log_print) and jni.h comes from the installed
# JDK: headers only, the JVM is never linked.
add_library(brix_platform INTERFACE)
if(ANDROID)
  find_library(BRIX_ANDROID_LOG log REQUIRED)
  target_link_libraries(brix_platform INTERFACE ${BRIX_ANDROID_LOG})
else()
  find_path(BRIX_LIBLOG_INCLUDE android/log.h PATHS /usr/include/android NO_DEFAULT_PATH)
  find_library(BRIX_LIBLOG NAMES log
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH)
  if(NOT BRIX_LIBLOG_INCLUDE OR NOT BRIX_LIBLOG)
    message(FATAL_ERROR "Android's log library was not found: install Debian's android-liblog-dev.")
  endif()
  target_include_directories(brix_platform INTERFACE ${BRIX_LIBLOG_INCLUDE})
  target_link_libraries(brix_platform INTERFACE ${BRIX_LIBLOG})
  get_filename_component(BRIX_LIBLOG_DIR ${BRIX_LIBLOG} DIRECTORY)
  # liblog lives outside the loader's default path on Debian.
  set(CMAKE_BUILD_RPATH ${BRIX_LIBLOG_DIR})
  set(CMAKE_INSTALL_RPATH ${BRIX_LIBLOG_DIR})

  # The JDK that javac belongs to first, then the usual Debian places.
  find_program(BRIX_JAVAC javac)
  set(brix_jdk_hints "")
  if(BRIX_JAVAC)
    get_filename_component(brix_javac_real ${BRIX_JAVAC} REALPATH)
    get_filename_component(brix_jdk_bin ${brix_javac_real} DIRECTORY)
    list(APPEND brix_jdk_hints ${brix_jdk_bin}/../include)
  endif()
  if(DEFINED ENV{JAVA_HOME})
    list(APPEND brix_jdk_hints $ENV{JAVA_HOME}/include)
  endif()
  file(GLOB brix_jvm_includes /usr/lib/jvm/*/include)
  find_path(BRIX_JNI_INCLUDE jni.h HINTS ${brix_jdk_hints} PATHS ${brix_jvm_includes} NO_DEFAULT_PATH)
  if(NOT BRIX_JNI_INCLUDE)
    message(FATAL_ERROR "jni.h was not found: install a JDK (Debian's openjdk-17-jdk-headless).")
  endif()
  set(brix_jni_dirs ${BRIX_JNI_INCLUDE} ${BRIX_JNI_INCLUDE}/linux)
  target_include_directories(brix_platform INTERFACE ${brix_jni_dirs})
endif()
