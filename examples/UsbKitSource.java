package example;

import android.hardware.usb.UsbDevice;
import android.hardware.usb.UsbDeviceConnection;
import android.hardware.usb.UsbEndpoint;
import android.hardware.usb.UsbInterface;
import android.hardware.usb.UsbManager;
import android.os.Process;
import com.ostrel.reader.ReportSource;

/**
 * The kit behind Android's USB host API as a ReportReader's source: an outline (docs/android.md).
 * The app finds the kit by its vendor and product ids, has the user's permission, and picks the
 * kit's interface and its IN endpoint; those belong to the kit, and nothing here knows or checks
 * them. Compiled and run here only against the test tree's own stand-ins of the USB classes.
 */
public final class UsbKitSource implements ReportSource {
    /** How long a transfer waits: about a frame, so that the reader sees a stop in time. */
    public static final int TIMEOUT_MILLIS = 20;

    private final UsbDeviceConnection connection;
    private final UsbEndpoint in;
    private volatile boolean detached;
    private boolean prioritySet;

    /** Opens the kit and claims its interface, taking it from a kernel driver that holds it. */
    public UsbKitSource(UsbManager usb, UsbDevice kit, UsbInterface intf, UsbEndpoint in) {
        connection = usb.openDevice(kit);
        if (connection == null) throw new IllegalStateException("the kit could not be opened");
        if (!connection.claimInterface(intf, true)) {
            connection.close();
            throw new IllegalStateException("the kit's interface could not be claimed");
        }
        this.in = in;
    }

    @Override
    public int read(byte[] buffer) {
        if (!prioritySet) { // the first read runs on the reader's thread
            Process.setThreadPriority(Process.THREAD_PRIORITY_URGENT_DISPLAY);
            prioritySet = true;
        }
        // Into the reader's own buffer: nothing is allocated.
        final int n = connection.bulkTransfer(in, buffer, buffer.length, TIMEOUT_MILLIS);
        if (n >= 0) return n;
        // -1 is a timeout as well as a failure: only a detach ends the reading.
        return detached ? -1 : 0;
    }

    /** From the app's receiver of UsbManager.ACTION_USB_DEVICE_DETACHED for the kit. */
    public void onDetached() {
        detached = true;
    }

    /** After the reader has ended. */
    public void close() {
        connection.close();
    }
}
