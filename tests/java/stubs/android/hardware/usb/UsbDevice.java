package android.hardware.usb;

/** Stand-in for the platform's attached USB device: its ids and interfaces, set by a test. */
public class UsbDevice {
    private final int vendorId;
    private final int productId;
    private final UsbInterface[] interfaces;

    public UsbDevice(int vendorId, int productId, UsbInterface... interfaces) {
        this.vendorId = vendorId;
        this.productId = productId;
        this.interfaces = interfaces;
    }

    public int getVendorId() { return vendorId; }

    public int getProductId() { return productId; }

    public int getInterfaceCount() { return interfaces.length; }

    public UsbInterface getInterface(int index) { return interfaces[index]; }
}
