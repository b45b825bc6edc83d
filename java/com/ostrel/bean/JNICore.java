package com.ostrel.bean;

/**
 * The native methods of libBrixCore.
 *
 * <p>Call {@link #initSo()} once before anything else, with nothing else running. Called before
 * it has completed, {@link #getPoseByDeviceType(int)} and
 * {@link #getControllerStatesByDeviceType(int)} return null (and go on doing so if the app lacks
 * one of the value classes or their fields). Frames go in one pair at a time through
 * {@link #sendDataToJNI(byte[], byte[])} from the USB reader thread; the getters and setters may
 * be called from any thread.
 */
public final class JNICore {
    static {
        System.loadLibrary("BrixCore");
    }

    private JNICore() {}

    /** Caches the VM, the field handles and the UsbCustomTransfer instance; once only. */
    public static native void initSo();

    /** Does nothing; the cached handles stay for the life of the process. */
    public static native void deinitSo();

    /** Hands in one frame: the A5 report, then the A6 report, 64 bytes each. */
    public static native void sendDataToJNI(byte[] a5, byte[] a6);

    /** 1 connects and starts prediction; any other value stops it (nonzero still connects). */
    public static native void setConectedStatus(int status);

    /** Head tracking centre in metres, in the head's own frame. */
    public static native void setHmdTrackingCenter(float x, float y, float z);

    /** Chooses a head tracking centre preset by headset model (1, 2, any other value). */
    public static native void setHmdType(int type);

    /** Frames whose channel key differs are dropped; 0 switches the filter off. */
    public static native void setChannelKey(int key);

    /**
     * Switches the log line that every {@link #sendDataToJNI(byte[], byte[])} call writes (INFO,
     * tag "JNIMsg", 60 lines a second with the kit attached); on from load. The other lines stay.
     * Any thread; from the next call on.
     */
    public static native void setFrameLogEnabled(boolean enabled);

    /** Battery level 0..3 of a device (0 HMD, 1 left, 2 right, 3 base station). */
    public static native int getElectricityByDeviceType(int deviceType);

    /** A new pose object for a device; all zeros while disconnected. */
    public static native NTrackedDevicePose getPoseByDeviceType(int deviceType);

    /** A new controller state object (device 1 or 2; zeros for the others). */
    public static native NControllerState getControllerStatesByDeviceType(int deviceType);

    /** Intake counters; see {@link IntakeDiagnostics} for the order of the values. */
    public static native long[] getIntakeDiagnostics();

    /**
     * The native library's version, "major.minor.patch"; the same as this jar's
     * Implementation-Version. Any thread, at any time, before {@link #initSo()} included.
     */
    public static native String version();

    // ---- Poses for the moment of display (see docs/pose-at-time.md) ----

    /**
     * The pose of a device at a time of {@link System#nanoTime()}: a kept sample, an
     * interpolation, or a prediction after the newest sample (up to the horizon limit). Fills
     * {@code out[0..13]}: pos x, y, z; rot x, y, z, w; vecVelocity x, y, z; vecAngularVelocity
     * x, y, z; status. Creates no object. Returns the flags: 1 valid, 2 interpolated, 4
     * predicted, 8 clamped, 16 stale, 32 held; 0 (and zeros) when there is nothing to answer.
     *
     * @throws IllegalArgumentException if {@code out} is null or shorter than 14; it is then
     *     left as it was
     */
    public static native int getPoseAtTime(int deviceType, long timeNanos, float[] out);

    /** The {@link System#nanoTime()} of the device's newest sample; 0 if none or disconnected. */
    public static native long getSampleTimeNanos(int deviceType);

    /** How far past the newest sample a pose is predicted: 0 to 200 ms, default 50 ms. */
    public static native void setPoseHorizonLimit(long nanos);

    // ---- Button and touch events (see docs/android.md, "Button and touch events") ----

    /**
     * Reads the events of a controller (1 left, 2 right) since a cursor into a buffer the caller
     * keeps, and returns how many it copied. The buffer starts with
     * {@link BrixConstants#INPUT_READ_LONG_COUNT} longs: {@code INPUT_READ_CURSOR}, the cursor,
     * read and then moved past the events read (0 reads from the oldest event kept); {@code
     * INPUT_READ_DROPPED}, the events lost to the queue's overflow in this read; {@code
     * INPUT_READ_STATE}, every bit after the new cursor; {@code INPUT_READ_PENDING}, events that
     * did not fit. The events follow, {@link BrixConstants#INPUT_EVENT_LONG_COUNT} longs each, in
     * the order of {@code INPUT_EVENT_LONG_*}: stamp (of {@link System#nanoTime()}, for {@link
     * #getPoseAtTime(int, long, float[])}), number, device, bit, value, state, touchpad x and y
     * (as {@link Float#floatToRawIntBits(float)}). Each reader keeps its own buffer and so its
     * own cursor. Creates no object; never waits for the USB thread. Any thread.
     *
     * @throws IllegalArgumentException if {@code buffer} is null or too short for one event; it
     *     is then left as it was
     */
    public static native int readInputEvents(int deviceType, long[] buffer);

    /** The cursor that reads a controller's events from the next one on; 0 for other devices. */
    public static native long getInputEventCursor(int deviceType);
}
