package brixtest;

import static brixtest.TestSupport.INIT_START;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.ostrel.bean.JNICore;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.util.List;
import org.junit.jupiter.api.Test;

/** A host whose getInstance answers null (run with -Dbrixtest.getInstance.null=true). */
class NullInstanceTest {
    @Test
    void startUpStopsWithoutTheEndLineAndNeverRetries() {
        TestSupport.clearLog();
        JNICore.initSo();
        assertEquals(List.of(INIT_START), TestSupport.log());
        assertEquals(1, UsbCustomTransfer.contexts().size());
        assertNull(UsbCustomTransfer.existing());
        JNICore.initSo();
        assertEquals(1, UsbCustomTransfer.contexts().size(), "no second getInstance");
        TestSupport.callVRHome(7); // silent: nothing to call
    }
}
