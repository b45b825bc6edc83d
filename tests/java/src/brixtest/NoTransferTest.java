package brixtest;

import static brixtest.ReportLayout.*;
import static brixtest.TestSupport.INIT_START;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.ostrel.bean.JNICore;
import com.ostrel.bean.NControllerState;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A host without the USB class on its class path: start-up stops after the value classes, the
 * lookup's error reaches the caller, the rest of the library works and the callback stays off.
 */
class NoTransferTest {
    private static NoClassDefFoundError startError;
    private static List<String> firstLog;

    @BeforeAll
    static void start() {
        TestSupport.clearLog();
        startError = assertThrows(NoClassDefFoundError.class, JNICore::initSo);
        firstLog = TestSupport.log();
    }

    @Test
    void startUpLogsOnlyItsStartLineAndLeavesTheLookupErrorForTheCaller() {
        assertEquals(List.of(INIT_START), firstLog);
        assertNotNull(startError);
        TestSupport.clearLog();
        JNICore.initSo(); // returns at the once-only guard: no second lookup, no error
        assertEquals(List.of(INIT_START), TestSupport.log());
    }

    @Test
    void gettersAndIntakeWork() {
        JNICore.setConectedStatus(1);
        Reports.accepted().a5(A5_LEFT_BATTERY, 40).buttons(4, 0).send();
        assertEquals(2, JNICore.getElectricityByDeviceType(1));
        NControllerState left = JNICore.getControllerStatesByDeviceType(1);
        assertEquals(4, left.buttons);
        assertNotNull(JNICore.getPoseByDeviceType(0).rot);
    }

    @Test
    void homeCallbackNeverReachesJava() {
        JNICore.setConectedStatus(1);
        TestSupport.callVRHome(7);
        // Home presses go through the decoders without a callback target.
        for (int left : new int[] {0, 8, 8, 0, 8}) Reports.accepted().buttons(left, 8).send();
        assertEquals(8, JNICore.getControllerStatesByDeviceType(2).buttons);
    }
}
