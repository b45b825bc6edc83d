# The JDK for every Java part of the build (the library's classes, the JVM suite, the soak, the
# demo host, the capture check, the JVM benchmark): found once here, so that each part compiles
# with the same javac and runs on the same java.
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)
include(UseJava)
# Every jar compiles without a lint warning; a part may add to these.
set(CMAKE_JAVA_COMPILE_FLAGS -Xlint:all -Werror)
