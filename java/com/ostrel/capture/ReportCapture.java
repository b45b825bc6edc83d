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
 *
 * <p>{@link #streaming(OutputStream, long, int)} writes to a reader that may be slow or go away,
 * such as a socket to {@code brix-view --live}: the pairs wait in a short queue that a thread of
 * the capture writes out, so the caller never waits for the reader, and a pair that finds the
 * queue full, or the stream failed, is dropped and counted instead.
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

    // Streaming only (null otherwise): records made ready in advance, written out in order by
    // the writer thread. The slot at the head stays taken until its write has returned, so a
    // pair never lands in a slot that is being written.
    private final byte[][] queue;
    private final int[] queuedSizes;
    private int queueHead;
    private int queued;
    private long dropped;
    private final Thread writer;
    /** How long close waits for the queued pairs to reach a streaming capture's reader. */
    static final long CLOSE_WAIT_MILLIS = 1000;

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
        queue = null;
        queuedSizes = null;
        writer = null;
        try {
            out.write(header(startMicros));
        } catch (IOException e) {
            out.close();
            throw e;
        }
    }

    private ReportCapture(OutputStream stream, long startMicros, int queueLength) {
        out = stream;
        queue = new byte[queueLength][RECORD_HEADER_SIZE + 128];
        queuedSizes = new int[queueLength];
        final byte[] header = header(startMicros);
        writer = new Thread(new Runnable() {
            @Override
            public void run() {
                writeQueued(header);
            }
        }, "report-capture-writer");
        writer.setDaemon(true);
        writer.start();
    }

    /**
     * A capture to a stream whose reader may be slow or may go away, such as a socket to
     * {@code brix-view --live}. Each pair is copied into one of {@code queueLength} records held
     * ready, and a thread of the capture's own writes them to the stream in order: the header
     * first, then each record whole in one write followed by a flush. {@link #record} never waits
     * for the stream; a pair that finds every record taken, or comes after the stream failed, is
     * dropped and counted ({@link #droppedCount()}), as are the pairs still queued when it fails.
     * A write failure (the reader went away) stops the streaming and is kept as for a file. The
     * capture owns the stream and closes it.
     *
     * @param startMicros the recording's start, microseconds since the epoch
     * @param queueLength how many pairs may wait for the stream (at 60 pairs a second, 30 hold
     *     half a second of a stalled reader)
     */
    public static ReportCapture streaming(OutputStream stream, long startMicros, int queueLength) {
        if (stream == null) throw new NullPointerException("stream");
        if (queueLength < 1) throw new IllegalArgumentException("queueLength " + queueLength);
        return new ReportCapture(stream, startMicros, queueLength);
    }

    private static byte[] header(long startMicros) {
        ByteBuffer header = ByteBuffer.allocate(HEADER_SIZE).order(ByteOrder.LITTLE_ENDIAN);
        header.put(MAGIC);
        header.putShort((short) VERSION);
        header.putShort((short) 0); // reserved
        header.putInt(0); // reserved flags
        header.putLong(startMicros);
        return header.array();
    }

    // The writer thread of a streaming capture: the header, then the queued records until the
    // capture is closed and its queue empty, or the stream fails.
    private void writeQueued(byte[] header) {
        try {
            out.write(header);
            out.flush();
        } catch (IOException e) {
            stopStreaming(e);
            return;
        }
        for (;;) {
            byte[] bytes;
            int size;
            synchronized (this) {
                while (queued == 0 && !closed) {
                    try {
                        wait();
                    } catch (InterruptedException e) {
                        // Only close stops the writer; the interrupt is kept for whoever asked.
                        Thread.currentThread().interrupt();
                        stopStreaming(new IOException("the capture's writer was interrupted"));
                        return;
                    }
                }
                if (queued == 0) return; // closed, and every pair written
                bytes = queue[queueHead];
                size = queuedSizes[queueHead];
            }
            try {
                out.write(bytes, 0, size);
                out.flush();
            } catch (IOException e) {
                stopStreaming(e);
                return;
            }
            synchronized (this) {
                queueHead = (queueHead + 1) % queue.length;
                --queued;
                ++recorded;
            }
        }
    }

    private synchronized void stopStreaming(IOException e) {
        if (failure == null) failure = e;
        dropped += queued;
        queued = 0;
    }

    private static void putLittleEndian(byte[] into, int at, long value, int bytes) {
        for (int k = 0; k < bytes; ++k) into[at + k] = (byte) (value >>> (8 * k));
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
     * @return true when the pair was written (streaming: queued for the stream); false after
     *     close, after a write failure, for an array longer than {@link #MAX_REPORT_LENGTH}
     *     (counted by {@link #skippedCount()}) or, streaming, when the queue is full (counted by
     *     {@link #droppedCount()})
     */
    public synchronized boolean record(long timestampMicros, byte[] a5, byte[] a6) {
        if (closed) return false;
        if (failure != null) {
            if (queue != null) ++dropped;
            return false;
        }
        byte[] first = a5 == null ? NONE : a5;
        byte[] second = a6 == null ? NONE : a6;
        if (first.length > MAX_REPORT_LENGTH || second.length > MAX_REPORT_LENGTH) {
            ++skipped;
            return false;
        }
        int size = RECORD_HEADER_SIZE + first.length + second.length;
        if (queue != null) return enqueue(timestampMicros, first, second, size);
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

    // Copies the pair into the next free record of the queue, or drops it when none is free.
    private boolean enqueue(long timestampMicros, byte[] first, byte[] second, int size) {
        if (queued == queue.length) {
            ++dropped;
            return false;
        }
        int slot = (queueHead + queued) % queue.length;
        // Grown only for a pair longer than any before in this slot: 64-byte reports never grow it.
        if (queue[slot].length < size) queue[slot] = new byte[size];
        byte[] bytes = queue[slot];
        putLittleEndian(bytes, 0, timestampMicros, 8);
        putLittleEndian(bytes, 8, first.length, 2);
        putLittleEndian(bytes, 10, second.length, 2);
        System.arraycopy(first, 0, bytes, RECORD_HEADER_SIZE, first.length);
        System.arraycopy(second, 0, bytes, RECORD_HEADER_SIZE + first.length, second.length);
        queuedSizes[slot] = size;
        if (queued++ == 0) notifyAll();
        return true;
    }

    /**
     * Pairs that reached the stream: those whose single write returned without an exception.
     * For the file constructor the bytes are then with the operating system; a stream handed to
     * {@link #ReportCapture(OutputStream, long)} may still buffer them itself. A pair whose write
     * failed is not counted, although part of it may have reached the stream (the capture then
     * ends inside a record, which brix-replay reports and its --salvage option leaves out), nor is
     * any pair offered after that failure. Streaming, the write is the writer thread's, and a
     * pair counts once its write and flush have returned.
     */
    public synchronized long recordedCount() {
        return recorded;
    }

    /** Pairs not written because an array was too long. */
    public synchronized long skippedCount() {
        return skipped;
    }

    /**
     * Streaming: pairs that never reached the stream because the queue was full, the stream had
     * failed, or they were still queued when it failed or when close gave up on the reader. Then
     * recorded, dropped and skipped pairs add up to the pairs offered before close. Always 0 for
     * a capture written directly.
     */
    public synchronized long droppedCount() {
        return dropped;
    }

    /** The write failure that stopped the recording, or null. */
    public synchronized IOException failure() {
        return failure;
    }

    /**
     * Flushes and closes the file. Throws the failure that stopped the recording, if any, so a
     * broken capture is never mistaken for a whole one. Closing twice does nothing. Streaming, it
     * first lets the writer write the queued pairs, for at most {@value #CLOSE_WAIT_MILLIS} ms; a
     * reader that takes nothing in that time has the stream closed under it, and the pairs not
     * written are dropped.
     */
    @Override
    public void close() throws IOException {
        synchronized (this) {
            if (closed) return;
            closed = true;
            notifyAll();
        }
        // Without the lock: the writer takes it for each record it writes.
        if (writer != null && !joined(writer)) {
            try {
                out.close(); // unblocks the write that waits for the reader
            } catch (IOException ignored) {
                // The failure of the write it ends is the one kept.
            }
            joined(writer);
        }
        synchronized (this) {
            try {
                out.close();
            } catch (IOException e) {
                if (failure == null) failure = e;
            }
            if (failure != null) throw failure;
        }
    }

    // Waits up to CLOSE_WAIT_MILLIS for the thread to end; true when it did.
    private static boolean joined(Thread thread) {
        try {
            thread.join(CLOSE_WAIT_MILLIS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        return !thread.isAlive();
    }
}
