package com.ostrel.demo;

import com.ostrel.bean.IntakeDiagnostics;
import com.ostrel.bean.NTrackedDevicePose;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** The demo's summary (docs/demo.md explains every line). */
final class Summary {
    private final List<String> lines = new ArrayList<>();

    private Summary() {}

    private void line(String label, String text) {
        lines.add(String.format("%-11s %s", label, text));
    }

    private static String s(long micros) { return String.format("%.3f s", micros / 1e6); }

    static List<String> build(DemoHost.Options o, Observations seen, int inputRecords,
        double inputSeconds, List<UsbCustomTransfer.Call> calls, Tables.Csv replay,
        ReplayCheck check) throws IOException {
        final Summary out = new Summary();
        out.line("demo",
            (o.paced ? "played in real time" : "played unpaced (as fast as possible)")
                + " by a JVM host under -Xcheck:jni: a USB reader thread and a " + fmt(o.renderHz)
                + " Hz render thread");
        out.line("input",
            o.input + ": " + inputRecords + " records over "
                + String.format("%.3f s", inputSeconds));
        out.reader(o, seen);
        out.render(o, seen);
        out.display(seen);
        out.intake(o, seen);
        out.head(seen);
        if (replay != null) {
            out.throwLine(seen, replay);
            out.prediction(seen, replay);
            out.tracking(seen, replay);
        }
        out.home(seen, calls);
        out.clicks(seen);
        out.battery(seen);
        out.replayLine(o, check);
        // tools/demo/run-demo.sh lists the files once every step has written its own.
        return out.lines;
    }

    private static String fmt(double v) {
        return v == Math.rint(v) ? Long.toString((long) v) : Double.toString(v);
    }

    private static String lateness(List<Long> late) {
        if (late.isEmpty())
            return "";
        long max = 0;
        double sum = 0;
        for (long l : late) {
            max = Math.max(max, l);
            sum += l;
        }
        return String.format(
            "; late by %.2f ms mean, %.2f ms max", sum / late.size() / 1e3, max / 1e3);
    }

    /**
     * What getPoseAtTime answered the render thread for its display time: how often each kind of
     * answer came, and how far ahead of the latest report the head's display pose stood.
     */
    private void display(Observations seen) {
        final String[] names = {"hmd", "left", "right", "base"};
        final StringBuilder text = new StringBuilder(String.format(
            "getPoseAtTime(d, System.nanoTime() + %d ms) in %d polls of all four devices:",
            Observations.DISPLAY_LATENCY_NANOS / 1_000_000, seen.polls.size()));
        final List<Double> ahead = new ArrayList<>();
        synchronized (seen.polls) {
            for (int d = 0; d < 4; ++d) {
                int valid = 0, predicted = 0, held = 0, clamped = 0;
                for (Observations.Poll p : seen.polls) {
                    final int flags = p.displayFlags[d];
                    valid += (flags & 1) != 0 ? 1 : 0;
                    predicted += (flags & 4) != 0 ? 1 : 0;
                    clamped += (flags & 8) != 0 ? 1 : 0;
                    held += (flags & 32) != 0 ? 1 : 0;
                }
                text.append(String.format(" %s valid %d, predicted %d, held %d, clamped %d;",
                    names[d], valid, predicted, held, clamped));
            }
            for (Observations.Poll p : seen.polls) {
                final NTrackedDevicePose hmd = p.pose[Observations.HMD];
                if ((p.displayFlags[Observations.HMD] & 4) == 0)
                    continue;
                final float[] q = p.displayPos[Observations.HMD];
                final double dx = q[0] - hmd.pos.x, dy = q[1] - hmd.pos.y, dz = q[2] - hmd.pos.z;
                ahead.add(1000 * Math.sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
        if (!ahead.isEmpty()) {
            ahead.sort(null);
            double sum = 0;
            for (double v : ahead) sum += v;
            text.append(String.format(
                " the head's predicted display pose %.1f mm mean, %.1f mm max ahead of its latest report;",
                sum / ahead.size(), ahead.get(ahead.size() - 1)));
        }
        line("display", text.substring(0, text.length() - 1));
    }

    private void reader(DemoHost.Options o, Observations seen) {
        final List<Long> late = new ArrayList<>();
        if (o.paced)
            for (Observations.Frame f : seen.frames) late.add(f.lateMicros);
        line("reader",
            seen.frames.size() + " pairs to sendDataToJNI over " + s(seen.playedMicros)
                + " on \"usb-reader\", each recorded to " + o.out + "/live.cap first"
                + lateness(late));
    }

    private void render(DemoHost.Options o, Observations seen) {
        final List<Long> late = new ArrayList<>();
        if (o.paced)
            for (Observations.Poll p : seen.polls) late.add(p.lateMicros);
        final double span = seen.polls.isEmpty()
            ? 0
            : (seen.polls.get(seen.polls.size() - 1).tMicros - seen.polls.get(0).tMicros) / 1e6;
        // Unpaced, the polls keep their places in the capture's timeline, not in real time.
        final String rate = !o.paced
            ? "at their " + fmt(o.renderHz) + " Hz places between the pairs"
            : span > 0 ? String.format("%.1f Hz", (seen.polls.size() - 1) / span)
                       : "-";
        line("render",
            seen.polls.size() + " polls of all four devices (" + rate
                + ") on \"render\": pose, controller states, battery" + lateness(late));
    }

    /** The time span of the pairs with a given outcome, for the drop lines. */
    private static String when(Observations seen, String outcome) {
        long first = -1;
        long last = -1;
        for (Observations.Frame f : seen.frames) {
            if (!f.outcome.equals(outcome))
                continue;
            if (first < 0)
                first = f.tMicros;
            last = f.tMicros;
        }
        if (first < 0)
            return "";
        return first == last ? " at " + s(first)
                             : String.format(" at %.3f-%.3f s", first / 1e6, last / 1e6);
    }

    /** Every pair of that outcome came before the channel key was set (or it never was). */
    private static boolean beforeKey(Observations seen, String outcome) {
        for (Observations.Frame f : seen.frames) {
            if (f.outcome.equals(outcome) && seen.channelKeyMicros >= 0
                && f.tMicros >= seen.channelKeyMicros)
                return false;
        }
        return true;
    }

    private void intake(DemoHost.Options o, Observations seen) {
        final IntakeDiagnostics a = seen.intakeAfter;
        final IntakeDiagnostics b = seen.intakeBefore;
        final long decoded =
            (a.decodedMeasured - b.decodedMeasured) + (a.decodedDerived - b.decodedDerived);
        final long channel = a.droppedChannel - b.droppedChannel;
        final long marker = a.droppedMarker - b.droppedMarker;
        final long variant = a.droppedVariant - b.droppedVariant;
        final long array = a.droppedArray - b.droppedArray;
        line("intake",
            "received " + (a.received - b.received) + ", decoded " + decoded + " (measured "
                + (a.decodedMeasured - b.decodedMeasured) + ", derived "
                + (a.decodedDerived - b.decodedDerived) + "), dropped "
                + (channel + marker + variant + array) + "  (JNICore.getIntakeDiagnostics)");
        final String keyed = seen.channelKeyMicros >= 0
            ? "the channel key " + o.channelKey + " set at " + s(seen.channelKeyMicros)
            : "the channel key";
        if (channel > 0)
            line("  channel",
                channel + " pairs" + when(seen, "dropped-channel") + " of another channel than "
                    + keyed + ": a neighbouring kit");
        if (variant > 0)
            line("  variant",
                variant + " pairs" + when(seen, "dropped-variant")
                    + " whose variant byte (A6 byte 21) is not 2, 3 or 4"
                    + (beforeKey(seen, "dropped-variant") ? " while no channel key was set" : "")
                    + ": reports that do not decipher with this build's key (a kit of another key)");
        if (marker > 0)
            line("  marker",
                marker + " pairs" + when(seen, "dropped-marker")
                    + " with a wrong marker byte (markers travel in plain: swapped or damaged reports)");
        if (array > 0)
            line("  array",
                array + " pairs" + when(seen, "dropped-array") + " with a short or missing report");
        line("",
            "other drops: marker " + marker + ", array " + array + "; deferred "
                + (a.deferred - b.deferred) + " (pairs handed in from inside a home callback)");
    }

    private void head(Observations seen) {
        double path = 0;
        double minYaw = Double.MAX_VALUE;
        double maxYaw = -Double.MAX_VALUE;
        double minY = Double.MAX_VALUE;
        double maxY = -Double.MAX_VALUE;
        NTrackedDevicePose first = null;
        NTrackedDevicePose previous = null;
        for (Observations.Poll p : seen.polls) {
            final NTrackedDevicePose h = p.pose[Observations.HMD];
            if (!h.bDeviceIsConnected)
                continue;
            if (first == null)
                first = h;
            if (previous != null)
                path += Math.hypot(h.pos.x - previous.pos.x, h.pos.z - previous.pos.z);
            previous = h;
            final double yaw = Tables.yawDegrees(h);
            minYaw = Math.min(minYaw, yaw);
            maxYaw = Math.max(maxYaw, yaw);
            minY = Math.min(minY, h.pos.y);
            maxY = Math.max(maxY, h.pos.y);
        }
        if (first == null) {
            line("head", "no pose read");
            return;
        }
        line("head",
            String.format("walked %.2f m, from (%.2f, %.2f) to (%.2f, %.2f) m in x, z; "
                    + "heading %.0f to %.0f deg (yaw about +y); eyes at %.2f-%.2f m",
                path, first.pos.x, first.pos.z, previous.pos.x, previous.pos.z, minYaw, maxYaw,
                minY, maxY));
    }

    private static int lastAtOrBefore(long[] times, long t) {
        int i = Arrays.binarySearch(times, t);
        if (i < 0)
            i = -i - 2;
        return i;
    }

    private static long[] replayTimes(Tables.Csv replay) throws IOException {
        final int c = replay.column("t_us");
        final long[] t = new long[replay.rows.size()];
        for (int i = 0; i < t.length; ++i) t[i] = Long.parseLong(replay.rows.get(i)[c]);
        return t;
    }

    private static float value(Tables.Csv replay, String[] row, String column) throws IOException {
        return Float.parseFloat(row[replay.column(column)]);
    }

    private static boolean tracked(Tables.Csv replay, String[] row, String side)
        throws IOException {
        final int status = Integer.parseInt(row[replay.column(side + "_status")]);
        return (status & 3) == 3 && row[replay.column(side + "_connected")].equals("1");
    }

    private void throwLine(Observations seen, Tables.Csv replay) throws IOException {
        final int hold = replay.column("hold_left");
        final long[] t = replayTimes(replay);
        int start = -1;
        int end = -1;
        for (int i = 0; i < replay.rows.size(); ++i) {
            if (replay.rows.get(i)[hold].equals("1")) {
                if (start < 0)
                    start = i;
                end = i;
            } else if (start >= 0) {
                break;
            }
        }
        if (start < 0) {
            line("throw", "no release-velocity hold of the left controller");
            return;
        }
        final String[] row = replay.rows.get(start);
        final float vx = value(replay, row, "left_vx");
        final float vy = value(replay, row, "left_vy");
        final float vz = value(replay, row, "left_vz");
        int seenByApp = 0;
        double fastest = 0;
        for (Observations.Poll p : seen.polls) {
            final NTrackedDevicePose l = p.pose[Observations.LEFT];
            final double speed = Math.sqrt((double) l.vecVelocity.x * l.vecVelocity.x
                + (double) l.vecVelocity.y * l.vecVelocity.y
                + (double) l.vecVelocity.z * l.vecVelocity.z);
            if (speed > 0)
                ++seenByApp;
            fastest = Math.max(fastest, speed);
        }
        int frames = 0;
        for (int i = start; i <= end; ++i) frames += replay.rows.get(i)[hold].equals("1") ? 1 : 0;
        line("throw",
            String.format("left grip released at %s: hold over %d reported frames to %s, "
                    + "release velocity (%.2f, %.2f, %.2f) m/s, %.2f m/s; "
                    + "the app read a non-zero velocity in %d polls (fastest %.2f m/s)",
                s(t[start]), frames, s(t[end]), vx, vy, vz,
                Math.sqrt((double) vx * vx + (double) vy * vy + (double) vz * vz), seenByApp,
                fastest));
    }

    /**
     * For each poll and each controller (left, right), the distance in mm between the predicted
     * position the app read and the last reported position; NaN where it is not measured: before
     * the first report, while the report is not tracked, and before the prediction thread first
     * took the controller over (the app reads zeros until then).
     */
    static double[][] predictionErrorsMm(Observations seen, Tables.Csv replay) throws IOException {
        final long[] t = replayTimes(replay);
        final double[][] errors = new double[seen.polls.size()][2];
        final String[] sides = {"left", "right"};
        final int[] devices = {Observations.LEFT, Observations.RIGHT};
        for (int k = 0; k < errors.length; ++k) {
            final Observations.Poll p = seen.polls.get(k);
            final int i = lastAtOrBefore(t, p.tMicros);
            for (int s = 0; s < 2; ++s) {
                errors[k][s] = Double.NaN;
                if (i < 0)
                    continue;
                final String[] row = replay.rows.get(i);
                final NTrackedDevicePose q = p.pose[devices[s]];
                if (!tracked(replay, row, sides[s]) || !q.bDeviceIsConnected)
                    continue;
                final double dx = q.pos.x - value(replay, row, sides[s] + "_x");
                final double dy = q.pos.y - value(replay, row, sides[s] + "_y");
                final double dz = q.pos.z - value(replay, row, sides[s] + "_z");
                errors[k][s] = 1000 * Math.sqrt(dx * dx + dy * dy + dz * dz);
            }
        }
        return errors;
    }

    private void prediction(Observations seen, Tables.Csv replay) throws IOException {
        final double[][] errors = predictionErrorsMm(seen, replay);
        final StringBuilder text = new StringBuilder(
            "the app's predicted position against the last report, mm, from the first predicted pose on:");
        final String[] sides = {"left", "right"};
        for (int s = 0; s < 2; ++s) {
            final List<Double> distances = new ArrayList<>();
            double worst = -1;
            long worstAt = 0;
            for (int k = 0; k < errors.length; ++k) {
                final double mm = errors[k][s];
                if (Double.isNaN(mm))
                    continue;
                distances.add(mm);
                if (mm > worst) {
                    worst = mm;
                    worstAt = seen.polls.get(k).tMicros;
                }
            }
            if (distances.isEmpty())
                continue;
            distances.sort(null);
            double sum = 0;
            for (double v : distances) sum += v;
            text.append(String.format(" %s mean %.1f, p95 %.1f, max %.1f at %.3f s (%d polls);",
                sides[s], sum / distances.size(),
                distances.get((int) (0.95 * (distances.size() - 1))), worst, worstAt / 1e6,
                distances.size()));
        }
        line("prediction", text.substring(0, text.length() - 1));
    }

    private void tracking(Observations seen, Tables.Csv replay) throws IOException {
        final long[] t = replayTimes(replay);
        boolean any = false;
        for (String side : new String[] {"left", "right"}) {
            final int d = side.equals("left") ? Observations.LEFT : Observations.RIGHT;
            int i = 0;
            while (i < replay.rows.size()) {
                if (tracked(replay, replay.rows.get(i), side)) {
                    ++i;
                    continue;
                }
                final int from = i;
                while (i < replay.rows.size() && !tracked(replay, replay.rows.get(i), side)) ++i;
                final long lostAt = t[from];
                final long backAt = i < t.length ? t[i] : t[t.length - 1];
                // The longest stretch of polls in the loss with the predicted pose standing still.
                long still = 0;
                NTrackedDevicePose previous = null;
                long since = 0;
                for (Observations.Poll p : seen.polls) {
                    if (p.tMicros < lostAt || p.tMicros > backAt)
                        continue;
                    final NTrackedDevicePose q = p.pose[d];
                    if (previous != null && q.pos.x == previous.pos.x && q.pos.y == previous.pos.y
                        && q.pos.z == previous.pos.z) {
                        still = Math.max(still, p.tMicros - since);
                    } else {
                        since = p.tMicros;
                    }
                    previous = q;
                }
                line(any ? "" : "tracking",
                    String.format(
                        "%s controller not tracked from %s to %s (reported status); the app's "
                            + "predicted pose stood still for %s of it",
                        side, s(lostAt), s(backAt), s(still)));
                any = true;
            }
        }
        if (!any)
            line("tracking", "both controllers tracked throughout");
    }

    /**
     * The left trigger's clicks: how many the pairs carried, how many rising edges the render
     * thread's polls saw, and how many presses its input events gave.
     */
    private void clicks(Observations seen) {
        int sent = 0;
        int previous = 0;
        for (Observations.Frame f : seen.frames) {
            final int trigger = f.left.buttons & 1;
            if (trigger == 1 && previous == 0)
                ++sent;
            previous = trigger;
        }
        int polled = 0;
        previous = 0;
        synchronized (seen.polls) {
            for (Observations.Poll p : seen.polls) {
                final int trigger = p.left.buttons & 1;
                if (trigger == 1 && previous == 0)
                    ++polled;
                previous = trigger;
            }
        }
        final String hitch = seen.hitchAtMicros < 0
            ? "no render hitch"
            : String.format("the render thread hitched for %.0f ms at %s of the input",
                seen.hitchForMicros / 1e3, s(seen.hitchAtMicros));
        line("clicks",
            sent + " clicks of the left trigger handed in, " + hitch + ": polling saw " + polled
                + ", the input events " + seen.eventClicks);
    }

    private void home(Observations seen, List<UsbCustomTransfer.Call> calls) {
        final List<String> presses = new ArrayList<>();
        int previousLeft = 0;
        int previousRight = 0;
        for (Observations.Frame f : seen.frames) {
            if (f.left.buttons == 8 && previousLeft != 8)
                presses.add("left at " + s(f.tMicros));
            if (f.right.buttons == 8 && previousRight != 8)
                presses.add("right at " + s(f.tMicros));
            previousLeft = f.left.buttons;
            previousRight = f.right.buttons;
        }
        final StringBuilder text = new StringBuilder("home pressed alone: ");
        text.append(presses.isEmpty() ? "never" : String.join(", ", presses)).append("; ");
        if (calls.isEmpty()) {
            text.append("no vrHomeCallBack");
        } else {
            for (UsbCustomTransfer.Call c : calls) {
                text.append(String.format("vrHomeCallBack(%d) at %s on \"%s\"; ", c.value,
                    s(c.micros - seen.baseMicros), c.thread.getName()));
            }
            text.setLength(text.length() - 2);
        }
        line("home", text.toString());
    }

    private void battery(Observations seen) {
        final String[] names = {"hmd", "left", "right", "base"};
        final List<String> parts = new ArrayList<>();
        for (int d = 0; d < 4; ++d) {
            final StringBuilder part = new StringBuilder(names[d]);
            int level = -1;
            boolean changed = false;
            for (Observations.Poll p : seen.polls) {
                if (level < 0) {
                    level = p.battery[d];
                    part.append(' ').append(level);
                } else if (p.battery[d] != level) {
                    part.append(String.format(" -> %d at %.2f s", p.battery[d], p.tMicros / 1e6));
                    level = p.battery[d];
                    changed = true;
                }
            }
            if (!changed)
                part.append(" throughout");
            parts.add(part.toString());
        }
        line("battery", String.join("; ", parts) + " (levels 0-3, as the render thread read them)");
    }

    private void replayLine(DemoHost.Options o, ReplayCheck check) {
        if (check == null) {
            line("replay", "not checked (no brix-replay given)");
            return;
        }
        if (!check.passed()) {
            line("replay",
                "MISMATCH: brix-replay --fast of live.cap differs from the live run in "
                    + check.totalMismatches + " values:");
            for (String m : check.mismatches) line("", m);
            return;
        }
        final StringBuilder drops = new StringBuilder();
        check.replayDrops.forEach(
            (k, v) -> drops.append(k.replace("dropped-", "")).append(' ').append(v).append(", "));
        if (drops.length() > 0)
            drops.setLength(drops.length() - 2);
        line("replay",
            "brix-replay --fast of live.cap agrees on all " + check.compared
                + " records: head and base poses bit for bit, controller states and battery "
                + "levels; " + check.decoded + " decoded alike"
                + (drops.length() > 0 ? " (the replay sets the channel key from its first record, "
                            + "so its drops read: " + drops + ")"
                                      : ""));
    }
}
