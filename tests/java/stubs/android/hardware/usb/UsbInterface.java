package android.hardware.usb;

/** Stand-in for the platform's USB interface: its endpoints, set by a test. */
public class UsbInterface {
    private final UsbEndpoint[] endpoints;

    public UsbInterface(UsbEndpoint... endpoints) { this.endpoints = endpoints; }

    public int getEndpointCount() { return endpoints.length; }

    public UsbEndpoint getEndpoint(int index) { return endpoints[index]; }
}
