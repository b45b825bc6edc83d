package com.ostrel.demo;

import static com.ostrel.capture.ReportCapture.HEADER_SIZE;
import static com.ostrel.capture.ReportCapture.RECORD_HEADER_SIZE;
import static com.ostrel.capture.ReportCapture.VERSION;

import com.ostrel.capture.ReportCapture;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** Reads a capture (docs/capture-format.md) whole: the demo's input, written by brix-simulate. */
final class CaptureFile {
    static final class Record {
        final long micros;
        final byte[] a5;
        final byte[] a6;

        Record(long micros, byte[] a5, byte[] a6) {
            this.micros = micros;
            this.a5 = a5;
            this.a6 = a6;
        }
    }

    // The format's numbers are the library's recorder's, the writer of the app's captures.
    private static final byte[] MAGIC = ReportCapture.magic();

    private CaptureFile() {}

    /** The records in file order; throws with the fault and its offset for a damaged file. */
    static List<Record> read(Path path) throws IOException {
        final byte[] bytes = Files.readAllBytes(path);
        final ByteBuffer in = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN);
        if (bytes.length < HEADER_SIZE)
            throw fault(path, "truncated header", 0);
        if (!Arrays.equals(Arrays.copyOf(bytes, MAGIC.length), MAGIC))
            throw fault(path, "bad magic", 0);
        if (in.getShort(8) != VERSION)
            throw fault(path, "version " + in.getShort(8) + " is not " + VERSION, 8);
        if (in.getShort(10) != 0 || in.getInt(12) != 0)
            throw fault(path, "reserved fields not zero", 10);
        final List<Record> records = new ArrayList<>();
        int at = HEADER_SIZE;
        while (at < bytes.length) {
            if (bytes.length - at < RECORD_HEADER_SIZE)
                throw fault(path, "truncated record", at);
            final long micros = in.getLong(at);
            final int a5Length = Short.toUnsignedInt(in.getShort(at + 8));
            final int a6Length = Short.toUnsignedInt(in.getShort(at + 10));
            final int reports = at + RECORD_HEADER_SIZE;
            if (bytes.length - reports < a5Length + a6Length)
                throw fault(path, "truncated record", at);
            records.add(new Record(micros, Arrays.copyOfRange(bytes, reports, reports + a5Length),
                Arrays.copyOfRange(bytes, reports + a5Length, reports + a5Length + a6Length)));
            at = reports + a5Length + a6Length;
        }
        return records;
    }

    private static IOException fault(Path path, String what, int offset) {
        return new IOException(path + ": " + what + " at offset " + offset);
    }
}
