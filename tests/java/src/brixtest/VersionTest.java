package brixtest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.bean.JNICore;
import org.junit.jupiter.api.Test;

/** The library's version against the project's and brixcore.jar's manifest, before start-up. */
class VersionTest {
    @Test
    void versionIsTheProjectsAndTheJarsWithoutInitSo() {
        String version = JNICore.version();
        assertEquals(System.getProperty("brixtest.projectVersion"), version);
        assertEquals(JNICore.class.getPackage().getImplementationVersion(), version);
        assertTrue(version.matches("[0-9]+\\.[0-9]+\\.[0-9]+"), version);
    }
}
