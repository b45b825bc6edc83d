package android.hardware.usb;

/**
 * Stand-in for the platform's open USB connection, with the three calls a reader makes; a test
 * overrides them to play a device. As the platform's, a transfer answers the bytes read, or -1.
 */
public class UsbDeviceConnection {
    public boolean claimInterface(UsbInterface intf, boolean force) { return false; }

    public int bulkTransfer(UsbEndpoint endpoint, byte[] buffer, int length, int timeout) {
        return -1;
    }

    public void close() {}
}
