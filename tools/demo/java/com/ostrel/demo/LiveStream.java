package com.ostrel.demo;

import com.ostrel.bean.JNICore;
import com.ostrel.capture.ReportCapture;
import java.io.IOException;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.file.Paths;
import java.util.List;
import java.util.concurrent.locks.LockSupport;

/**
 * Streams a capture to {@code brix-view --live} as an app does (docs/android.md): the library
 * started as the app starts it, a loopback socket to the tool's port, and for each pair of the
 * input, at its place in the input's timeline, a {@code ReportCapture.streaming} record and then
 * {@code sendDataToJNI}. Each pair is stamped as it is handed in with {@link
 * ReportCapture#nowMicros()}, the wall clock's reading at start carried on by the monotonic clock,
 * so the page can tell how long the pair took to be drawn and a wall clock set meanwhile moves no
 * stamp. With --file the same pairs and stamps also go to a
 * capture file, for a replay to compare the page with.
 *
 * <p>Usage: LiveStream --input CAPTURE --port PORT [--file RECORDING]. Exit status 0 when every
 * pair reached the stream, 1 otherwise, 2 bad usage. The browser test of the live view runs it
 * (tests/browser/live_view.test.mjs).
 */
public final class LiveStream {
    private static final int QUEUE = 30;

    private LiveStream() {}

    public static void main(String[] args) throws Exception {
        String input = null;
        String file = null;
        int port = -1;
        for (int i = 0; i + 1 < args.length; i += 2) {
            switch (args[i]) {
                case "--input":
                    input = args[i + 1];
                    break;
                case "--port":
                    port = Integer.parseInt(args[i + 1]);
                    break;
                case "--file":
                    file = args[i + 1];
                    break;
                default:
                    port = -1;
                    i = args.length;
            }
        }
        if (input == null || port <= 0 || args.length % 2 != 0) {
            System.err.println("Usage: LiveStream --input CAPTURE --port PORT [--file RECORDING]");
            System.exit(2);
        }
        final List<CaptureFile.Record> records = CaptureFile.read(Paths.get(input));
        JNICore.initSo();
        JNICore.setConectedStatus(1);
        final Socket socket = new Socket(InetAddress.getLoopbackAddress(), port);
        socket.setTcpNoDelay(true);
        final long start = ReportCapture.nowMicros();
        final ReportCapture live = ReportCapture.streaming(socket.getOutputStream(), start, QUEUE);
        final ReportCapture kept =
            file == null ? null : new ReportCapture(Paths.get(file).toFile());
        final long firstMicros = records.get(0).micros;
        final long startNanos = System.nanoTime();
        for (CaptureFile.Record r : records) {
            final long target = startNanos + (r.micros - firstMicros) * 1000;
            long left;
            while ((left = target - System.nanoTime()) > 0) LockSupport.parkNanos(left);
            final long now = ReportCapture.nowMicros();
            if (kept != null)
                kept.record(now, r.a5, r.a6);
            live.record(now, r.a5, r.a6);
            JNICore.sendDataToJNI(r.a5, r.a6);
        }
        JNICore.setConectedStatus(0);
        int status = 0;
        try {
            live.close();
        } catch (IOException e) {
            System.err.println("LiveStream: the stream failed: " + e);
            status = 1;
        }
        if (kept != null)
            kept.close();
        System.out.println("LiveStream: " + live.recordedCount() + " of " + records.size()
            + " pairs streamed, " + live.droppedCount() + " dropped");
        if (live.recordedCount() != records.size())
            status = 1;
        System.exit(status);
    }
}
