package com.ostrel.reader;

import java.io.IOException;

/**
 * Where a {@link ReportReader} gets the kit's reports: a USB transfer, a capture or a test. Called
 * on the reader's thread only, with the reader's own buffer every time.
 */
public interface ReportSource {
    /**
     * Reads one transfer into {@code buffer} ({@link ReportReader#TRANSFER_SIZE} bytes) from its
     * start: one 64-byte report, or several back to back. Waits no longer than about one frame,
     * so that the reader sees a request to stop in time; a source that returns 0 at once (a
     * failing transfer) makes the reader pause before the next read.
     *
     * @return the bytes read; 0 when nothing came in time; -1 when the source has ended (the kit
     *     was detached, the capture is over), which ends the reading
     * @throws IOException when the source failed; that ends the reading too
     */
    int read(byte[] buffer) throws IOException;
}
