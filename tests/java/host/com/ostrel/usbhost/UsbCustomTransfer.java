package com.ostrel.usbhost;

import android.content.Context;
import com.ostrel.capture.ReportCapture;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.function.IntConsumer;

/**
 * Recording stand-in for the host's USB class, the one object the library calls back into; the
 * JVM suite, the soak and the demo host all run on it. It remembers every home callback with its
 * value, thread and moment (the wall clock that capture timestamps use), and runs an optional
 * action inside the callback. With the system property brixtest.getInstance.null set to true,
 * getInstance answers null.
 */
public final class UsbCustomTransfer {
    /** One home callback as the library made it. */
    public static final class Call {
        public final int value;
        public final Thread thread;
        public final long micros;

        Call(int value, Thread thread, long micros) {
            this.value = value;
            this.thread = thread;
            this.micros = micros;
        }
    }

    private static UsbCustomTransfer instance;
    private static final List<Context> contexts = new CopyOnWriteArrayList<>();

    private final List<Call> calls = new CopyOnWriteArrayList<>();
    private volatile IntConsumer onCallback;

    private UsbCustomTransfer() {}

    public static synchronized UsbCustomTransfer getInstance(Context context) {
        contexts.add(context);
        if (Boolean.getBoolean("brixtest.getInstance.null"))
            return null;
        if (instance == null)
            instance = new UsbCustomTransfer();
        return instance;
    }

    /** The instance getInstance handed out, or null if it was never asked. */
    public static synchronized UsbCustomTransfer existing() { return instance; }

    /** The contexts getInstance was given, in order. */
    public static List<Context> contexts() { return contexts; }

    /** Runs on the thread that handed in the frame, inside sendDataToJNI. */
    public void vrHomeCallBack(int value) {
        calls.add(new Call(value, Thread.currentThread(), ReportCapture.nowMicros()));
        IntConsumer action = onCallback;
        if (action != null)
            action.accept(value);
    }

    public List<Call> calls() { return calls; }

    /** Runs inside every later callback; null for none. */
    public void setOnCallback(IntConsumer action) { onCallback = action; }
}
