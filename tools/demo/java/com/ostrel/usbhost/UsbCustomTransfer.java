package com.ostrel.usbhost;

import android.content.Context;
import com.ostrel.capture.ReportCapture;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;

/**
 * The demo host's USB class: the one object the library calls back into. It remembers every
 * home callback with its moment (the wall clock the capture timestamps use), its value and the
 * thread it came on.
 */
public final class UsbCustomTransfer {
    /** One home callback as the library made it. */
    public static final class HomeCall {
        public final long micros;
        public final int value;
        public final String thread;

        HomeCall(long micros, int value, String thread) {
            this.micros = micros;
            this.value = value;
            this.thread = thread;
        }
    }

    private static UsbCustomTransfer instance;

    private final List<HomeCall> calls = new CopyOnWriteArrayList<>();

    private UsbCustomTransfer() {}

    /** Called once by the library's start-up with the application context. */
    public static synchronized UsbCustomTransfer getInstance(Context context) {
        if (instance == null)
            instance = new UsbCustomTransfer();
        return instance;
    }

    /** The instance the library was given, or null before start-up asked for it. */
    public static synchronized UsbCustomTransfer existing() { return instance; }

    /** Runs on the USB reader thread, inside sendDataToJNI: only note the moment. */
    public void vrHomeCallBack(int value) {
        calls.add(new HomeCall(ReportCapture.nowMicros(), value, Thread.currentThread().getName()));
    }

    public List<HomeCall> calls() { return calls; }
}
