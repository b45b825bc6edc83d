package brixtest;

import static brixtest.TestSupport.INIT_END;
import static brixtest.TestSupport.INIT_START;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.app.ActivityThread;
import com.ostrel.bean.JNICore;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Start-up in a host with every class: once-only, its log lines, the direct home callback. */
class StartupTest {
    private static List<String> firstLog;
    private static List<String> secondLog;
    private static List<String> afterDeinitLog;
    private static UsbCustomTransfer firstInstance;

    @BeforeAll
    static void startTwice() {
        TestSupport.clearLog();
        JNICore.initSo();
        firstLog = TestSupport.log();
        firstInstance = UsbCustomTransfer.existing();
        TestSupport.clearLog();
        JNICore.initSo();
        secondLog = TestSupport.log();
        TestSupport.clearLog();
        JNICore.deinitSo();
        JNICore.initSo();
        afterDeinitLog = TestSupport.log();
    }

    @Test
    void firstCallLogsStartAndEnd() {
        assertEquals(List.of(INIT_START, INIT_END), firstLog);
    }

    @Test
    void laterCallsLogTheStartLineOnlyAndKeepTheHandles() {
        assertEquals(List.of(INIT_START), secondLog);
        assertEquals(List.of(INIT_START), afterDeinitLog);
        assertEquals(1, UsbCustomTransfer.contexts().size(), "getInstance asked once");
        assertSame(firstInstance, UsbCustomTransfer.existing());
    }

    @Test
    void theInstanceIsObtainedForTheCurrentApplication() {
        assertSame(ActivityThread.currentActivityThread().getApplication(),
            UsbCustomTransfer.contexts().get(0));
    }

    @Test
    void homeCallbackRunsOnTheCallingThreadBeforeItReturns() {
        UsbCustomTransfer host = UsbCustomTransfer.existing();
        AtomicBoolean ranInside = new AtomicBoolean();
        host.setOnCallback(value -> ranInside.set(true));
        int before = host.calls().size();
        TestSupport.callVRHome(7);
        host.setOnCallback(null);
        assertTrue(ranInside.get());
        assertEquals(before + 1, host.calls().size());
        UsbCustomTransfer.Call call = host.calls().get(before);
        assertEquals(7, call.value);
        assertSame(Thread.currentThread(), call.thread);
    }

    @Test
    void homeCallbackFromAThreadTheVmDoesNotKnowIsSilent() {
        UsbCustomTransfer host = UsbCustomTransfer.existing();
        int before = host.calls().size();
        TestSupport.clearLog();
        TestSupport.callVRHomeFromUnattachedThread(7);
        assertEquals(before, host.calls().size());
        assertEquals(List.of(), TestSupport.log());
    }
}
