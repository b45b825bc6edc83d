package brixtest;

import static org.junit.jupiter.api.Assertions.fail;

import com.ostrel.usbhost.UsbCustomTransfer;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;

/**
 * Hands in home presses from the calling thread until the library calls back.
 *
 * <p>The home timer reads the real wall clock in the JVM (its timing rules are covered natively
 * with the fake clock); what these tests check is the wiring. A press arms when the microseconds
 * field of the time since the previous press or callback exceeds half a second, so pressing
 * every 1.75 s arms by the second press at the latest (750,000 us); an armed press calls back in
 * the first frame more than half a second later, well inside the 1.7 s a press may be held.
 */
final class HomeDriver {
    static final int HOME = 8;
    private static final long CYCLE_MILLIS = 1750;
    private static final long DEADLINE_SECONDS = 20;

    /** Builds the frame with the given left buttons value; n counts the frames of this drive. */
    interface FrameMaker {
        Reports make(int leftButtons, int n);
    }

    /** The frame in which the callback came (or which threw). */
    static final class Result {
        final int sentValue;
        final int frame;
        final RuntimeException thrown;
        /** From just before the press frame of that cycle to the return of the callback frame. */
        final long millisSincePress;

        Result(int sentValue, int frame, RuntimeException thrown, long millisSincePress) {
            this.sentValue = sentValue;
            this.frame = frame;
            this.thrown = thrown;
            this.millisSincePress = millisSincePress;
        }
    }

    private HomeDriver() {}

    /**
     * Presses home, holds it for holdMillis, then sends `released` until the next press. Stops
     * after the frame in which a callback arrived (or which threw); the log then holds that
     * frame's lines only.
     */
    static Result pressUntilCallback(
        UsbCustomTransfer host, long holdMillis, int released, FrameMaker frames) {
        final long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(DEADLINE_SECONDS);
        final int before = host.calls().size();
        int n = 0;
        while (System.nanoTime() < deadline) {
            final long pressedAt = System.nanoTime();
            long held;
            while ((held = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - pressedAt))
                < CYCLE_MILLIS) {
                final int value = held < holdMillis ? HOME : released;
                final Reports frame = frames.make(value, ++n);
                TestSupport.clearLog();
                RuntimeException thrown = null;
                try {
                    frame.send();
                } catch (RuntimeException e) {
                    thrown = e;
                }
                if (thrown != null || host.calls().size() > before) {
                    return new Result(value, n, thrown,
                        TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - pressedAt));
                }
                LockSupport.parkNanos(TimeUnit.MILLISECONDS.toNanos(2));
            }
        }
        fail("no home callback within " + DEADLINE_SECONDS + " s");
        return null;
    }

    /** Left controller only; the right one holds 0. */
    static Result pressLeftUntilCallback(UsbCustomTransfer host, long holdMillis, int released) {
        return pressUntilCallback(
            host, holdMillis, released, (left, n) -> Reports.accepted().buttons(left, 0));
    }
}
