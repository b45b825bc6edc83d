package brixtest;

import static brixtest.ReportLayout.A5_LEFT_BATTERY;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.bean.JNICore;
import example.QuickStart;
import org.junit.jupiter.api.Test;

/** The README's Java snippet (examples/QuickStart.java), step by step in a real VM. */
class QuickStartTest {
    @Test
    void snippetStartsConnectsFeedsAndQueries() {
        QuickStart.start();
        QuickStart.connect();
        byte[][] pair = Reports.accepted().a5(A5_LEFT_BATTERY, 200).buttons(2, 0).wire();
        QuickStart.onPair(pair[0], pair[1]);
        String frame = QuickStart.render();
        assertTrue(frame.startsWith("libBrixCore " + JNICore.version() + ": head at "), frame);
        assertTrue(frame.endsWith("left buttons 2, left battery 3 of 3"), frame);
        QuickStart.disconnect();
        assertEquals(0, JNICore.getElectricityByDeviceType(1));
    }
}
