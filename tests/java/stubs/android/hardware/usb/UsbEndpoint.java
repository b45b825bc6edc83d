package android.hardware.usb;

/** Stand-in for the platform's USB endpoint: its address, type and packet size, set by a test. */
public class UsbEndpoint {
    private final int address;
    private final int type;
    private final int maxPacketSize;

    public UsbEndpoint(int address, int type, int maxPacketSize) {
        this.address = address;
        this.type = type;
        this.maxPacketSize = maxPacketSize;
    }

    public int getAddress() { return address; }

    public int getDirection() { return address & UsbConstants.USB_ENDPOINT_DIR_MASK; }

    public int getType() { return type; }

    public int getMaxPacketSize() { return maxPacketSize; }
}
