package example;

import android.hardware.usb.UsbConstants;
import android.hardware.usb.UsbDevice;
import android.hardware.usb.UsbDeviceConnection;
import android.hardware.usb.UsbEndpoint;
import android.hardware.usb.UsbInterface;
import android.hardware.usb.UsbManager;
import android.os.Process;
import com.ostrel.reader.ReportReader;
import com.ostrel.reader.ReportSource;

/**
 * The kit behind Android's USB host API as a ReportReader's source (docs/android.md, "Reading the
 * kit over USB"). The app finds the kit by its vendor and product ids, has the user's permission
 * (UsbKitAttach), and names the kit's interface and its IN endpoint; those belong to the kit, and
 * nothing here knows them. Compiled and run here only against the test tree's own stand-ins of
 * the USB classes: never built against Android nor run on a phone.
 *
 * <p>A read is one synchronous transfer, {@code bulkTransfer}, which serves an interrupt IN
 * endpoint as well as a bulk one (the platform submits a transfer of the endpoint's own type). It
 * reads into the reader's own buffer, so nothing is allocated, and it takes a timeout at every API
 * level; {@code UsbRequest.requestWait} takes one only from API 26.
 */
public final class UsbKitSource implements ReportSource {
    /** How long a transfer waits: about a frame, so that the reader sees a stop in time. */
    public static final int TIMEOUT_MILLIS = 20;

    private final UsbDeviceConnection connection;
    private final UsbEndpoint in;
    private final int readLength;
    private volatile boolean detached;
    private boolean prioritySet;

    /**
     * Opens the kit and claims its interface, taking it from a kernel driver that holds it.
     *
     * @throws IllegalArgumentException when {@code in} is not an interrupt or bulk IN endpoint, or
     *     its packets are larger than the reader's buffer
     * @throws IllegalStateException when the kit cannot be opened (no permission, or it is gone)
     *     or its interface cannot be claimed
     */
    public UsbKitSource(UsbManager usb, UsbDevice kit, UsbInterface intf, UsbEndpoint in) {
        if (in.getDirection() != UsbConstants.USB_DIR_IN) {
            throw new IllegalArgumentException("the endpoint is not an IN endpoint");
        }
        if (in.getType() != UsbConstants.USB_ENDPOINT_XFER_INT
                && in.getType() != UsbConstants.USB_ENDPOINT_XFER_BULK) {
            throw new IllegalArgumentException("the endpoint is neither interrupt nor bulk");
        }
        readLength = readLength(in.getMaxPacketSize());
        connection = usb.openDevice(kit);
        if (connection == null) throw new IllegalStateException("the kit could not be opened");
        if (!connection.claimInterface(intf, true)) {
            connection.close();
            throw new IllegalStateException("the kit's interface could not be claimed");
        }
        this.in = in;
    }

    /**
     * How many bytes one read asks for: the fewest whole packets of the endpoint that hold a
     * report. A transfer ends at a packet shorter than the endpoint's maximum or when the length
     * asked for is filled. Asked for less than a packet, the host has no room for a full one
     * and the transfer fails (an overflow) with the packet lost; asked for more packets than a
     * report takes, a read of a kit that sends each report as a full packet waits for the next
     * reports to fill it, and a timeout meanwhile throws away what had come.
     *
     * @throws IllegalArgumentException when the size is not positive or the read would not fit
     *     the reader's buffer
     */
    public static int readLength(int maxPacketSize) {
        if (maxPacketSize <= 0) throw new IllegalArgumentException("no packet size");
        final int packets = (ReportReader.REPORT_SIZE + maxPacketSize - 1) / maxPacketSize;
        final long length = (long) packets * maxPacketSize;
        if (length > ReportReader.TRANSFER_SIZE) {
            throw new IllegalArgumentException("packets of " + maxPacketSize + " bytes");
        }
        return (int) length;
    }

    @Override
    public int read(byte[] buffer) {
        if (!prioritySet) { // the first read runs on the reader's thread
            Process.setThreadPriority(Process.THREAD_PRIORITY_URGENT_DISPLAY);
            prioritySet = true;
        }
        // Into the reader's own buffer: nothing is allocated.
        final int n = connection.bulkTransfer(in, buffer, Math.min(readLength, buffer.length),
                TIMEOUT_MILLIS);
        if (n >= 0) return n;
        // -1 is a timeout as well as a failure: only a detach ends the reading. A kit that is gone
        // fails every transfer at once until the broadcast comes; the reader pauses after such
        // reads instead of spinning.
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
