package com.ostrel.capture;

import java.io.Closeable;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Records the report pairs a host hands to {@code JNICore.sendDataToJNI}, in the capture format
 * of docs/capture-format.md, so that a session can be replayed without the kit (brix-replay).
 *
 * <p>Call {@link #record(byte[], byte[])} from the USB reader with the two arrays, just before
 * passing them to the library. The pair is written exactly as received, still enciphered, with
 * the wall clock in microseconds. Each pair goes to the stream in a single write, and nothing is
 * held back in a buffer of this class, so the pairs counted as recorded are the ones that reached
 * the stream. Recording never throws: after the first write failure it stops recording and keeps
 * the failure for {@link #failure()} and {@link #close()}. Pure Java; it does not load the native
 * library. Thread-safe.
 */
public final class ReportCapture implements Closeable {
    /** The format version this class writes. */
    public static final int VERSION = 1;
    /** The longest report a record can hold; longer arrays are skipped and counted. */
    public static final int MAX_REPORT_LENGTH = 65535;

    /** The size of the file header: magic, version, reserved fields and start time. */
    public static final int HEADER_SIZE = 24;
    /** The size of a record's fixed part: timestamp and the two report lengths. */
    public static final int RECORD_HEADER_SIZE = 12;
    private static final byte[] MAGIC = {'B', 'R', 'I', 'X', 'C', 'A', 'P', 0};
    private static final byte[] NONE = new byte[0];

    private final OutputStream out;
    // One record's bytes, handed to the stream in one write; grows to the longest record seen.
    private ByteBuffer record = recordBuffer(RECORD_HEADER_SIZE + 128);
    private IOException failure;
    private long recorded;
    private long skipped;
    private boolean closed;

    /** Creates (or replaces) the file and writes the header, stamped with the clock now. */
    public ReportCapture(File file) throws IOException {
        this(new FileOutputStream(file), nowMicros());
    }

    /**
     * Writes the header to the stream, which the capture then owns and closes.
     *
     * @param startMicros the recording's start, microseconds since the epoch
     */
    public ReportCapture(OutputStream stream, long startMicros) throws IOException {
        out = stream;
        ByteBuffer header = ByteBuffer.allocate(HEADER_SIZE).order(ByteOrder.LITTLE_ENDIAN);
        header.put(MAGIC);
        header.putShort((short) VERSION);
        header.putShort((short) 0); // reserved
        header.putInt(0); // reserved flags
        header.putLong(startMicros);
        try {
            out.write(header.array());
        } catch (IOException e) {
            out.close();
            throw e;
        }
    }

    private static ByteBuffer recordBuffer(int size) {
        return ByteBuffer.allocate(size).order(ByteOrder.LITTLE_ENDIAN);
    }

    /** The eight bytes a capture starts with (a copy). */
    public static byte[] magic() {
        return MAGIC.clone();
    }

    // The wall clock is read once, in milliseconds, and carried on by the monotonic clock in
    // microseconds: java.time's microsecond wall clock needs Android API 26, and the replay's
    // frame intervals need microseconds.
    private static final long ANCHOR_MICROS = System.currentTimeMillis() * 1_000L;
    private static final long ANCHOR_NANOS = System.nanoTime();

    /**
     * The wall clock in microseconds since the epoch: as it read when this class was loaded (to
     * the millisecond), advanced since by {@link System#nanoTime()}. It never goes back, and it
     * does not follow the wall clock when that is set while the app runs.
     */
    public static long nowMicros() {
        return ANCHOR_MICROS + (System.nanoTime() - ANCHOR_NANOS) / 1_000L;
    }

    /** Records a pair stamped with the clock now. See {@link #record(long, byte[], byte[])}. */
    public synchronized boolean record(byte[] a5, byte[] a6) {
        return record(nowMicros(), a5, a6);
    }

    /**
     * Records one pair as received; a null array is recorded as an empty report.
     *
     * @return true when the pair was written; false after close, after a write failure, or for
     *     an array longer than {@link #MAX_REPORT_LENGTH} (counted by {@link #skippedCount()})
     */
    public synchronized boolean record(long timestampMicros, byte[] a5, byte[] a6) {
        if (closed || failure != null) return false;
        byte[] first = a5 == null ? NONE : a5;
        byte[] second = a6 == null ? NONE : a6;
        if (first.length > MAX_REPORT_LENGTH || second.length > MAX_REPORT_LENGTH) {
            ++skipped;
            return false;
        }
        int size = RECORD_HEADER_SIZE + first.length + second.length;
        if (record.capacity() < size) record = recordBuffer(size);
        record.clear();
        record.putLong(timestampMicros);
        record.putShort((short) first.length);
        record.putShort((short) second.length);
        record.put(first);
        record.put(second);
        try {
            out.write(record.array(), 0, size);
        } catch (IOException e) {
            failure = e;
            return false;
        }
        ++recorded;
        return true;
    }

    /**
     * Pairs that reached the stream: those whose single write returned without an exception.
     * For the file constructor the bytes are then with the operating system; a stream handed to
     * {@link #ReportCapture(OutputStream, long)} may still buffer them itself. A pair whose write
     * failed is not counted, although part of it may have reached the stream (the capture then
     * ends inside a record, which brix-replay reports and its --salvage option leaves out), nor is
     * any pair offered after that failure.
     */
    public synchronized long recordedCount() {
        return recorded;
    }

    /** Pairs not written because an array was too long. */
    public synchronized long skippedCount() {
        return skipped;
    }

    /** The write failure that stopped the recording, or null. */
    public synchronized IOException failure() {
        return failure;
    }

    /**
     * Flushes and closes the file. Throws the failure that stopped the recording, if any, so a
     * broken capture is never mistaken for a whole one. Closing twice does nothing.
     */
    @Override
    public synchronized void close() throws IOException {
        if (closed) return;
        closed = true;
        try {
            out.close();
        } catch (IOException e) {
            if (failure == null) failure = e;
        }
        if (failure != null) throw failure;
    }
}
