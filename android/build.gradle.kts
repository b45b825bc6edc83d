// The library as a Gradle module of an app's build: never built here (no Android SDK, NDK or
// Gradle on the project's build machine), so check it with the app's own plugin versions.
// In the app's settings.gradle.kts, with this repository at libBrixCore/:
//     include(":brixcore")
//     project(":brixcore").projectDir = file("libBrixCore/android")
// and in the app module: implementation(project(":brixcore")).
plugins {
    id("com.android.library")
}

android {
    namespace = "com.ostrel.brixcore"
    compileSdk = 35

    defaultConfig {
        // brixcore.jar's own minimum (java/CMakeLists.txt, BRIX_ANDROID_MIN_API).
        minSdk = 21
        ndk { abiFilters += listOf("arm64-v8a", "armeabi-v7a", "x86_64") }
        // The keep rules travel with the module to every app that uses it.
        consumerProguardFiles("../java/consumer-rules.pro")
        externalNativeBuild {
            cmake {
                // The kit's key: a file outside source control, its path from
                // ~/.gradle/gradle.properties (brixCipherKeyFile=/home/me/keys/kit.txt).
                arguments += "-DBRIX_CIPHER_KEY_FILE=" +
                    providers.gradleProperty("brixCipherKeyFile").get()
                // 16 KiB pages: the ANDROID branch of CMakeLists.txt links with
                // -z max-page-size=16384 itself; NDK r27 and later also take this setting.
                arguments += "-DANDROID_SUPPORT_FLEXIBLE_PAGE_SIZES=ON"
                targets += "BrixCore"
            }
        }
    }

    sourceSets {
        getByName("main") {
            java.srcDirs("../java")
            manifest.srcFile("src/main/AndroidManifest.xml")
        }
    }

    externalNativeBuild {
        cmake {
            path = file("../CMakeLists.txt")
            // This project needs CMake 3.25 or later; the plugin's default is older.
            version = "3.31.6"
        }
    }

    compileOptions {
        sourceCompatibility = JavaVersion.VERSION_1_8
        targetCompatibility = JavaVersion.VERSION_1_8
    }
}
