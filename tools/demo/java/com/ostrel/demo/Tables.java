package com.ostrel.demo;

import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NTrackedDevicePose;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.io.BufferedWriter;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The demo's CSV files (columns in docs/demo.md) and a reader for brix-replay's CSV. Floats are
 * written in Java's shortest form that reads back to the same single-precision value.
 */
final class Tables {
    static final String[] POSE_FIELDS = {"x", "y", "z", "qx", "qy", "qz", "qw", "vx", "vy", "vz",
        "wx", "wy", "wz", "status", "connected"};
    static final String[] STATE_FIELDS = {"buttons", "touches", "touch_x", "touch_y"};
    static final String[] DEVICES = {"hmd", "left", "right", "base"};

    private Tables() {}

    /** A CSV file with a header row, read whole; no quoting (brix-replay writes none). */
    static final class Csv {
        final Map<String, Integer> columns = new HashMap<>();
        final List<String[]> rows = new ArrayList<>();

        static Csv read(Path path) throws IOException {
            final List<String> lines = Files.readAllLines(path, StandardCharsets.UTF_8);
            final Csv csv = new Csv();
            if (lines.isEmpty())
                throw new IOException(path + ": empty");
            final String[] header = lines.get(0).split(",", -1);
            for (int i = 0; i < header.length; ++i) csv.columns.put(header[i], i);
            for (int i = 1; i < lines.size(); ++i) {
                final String[] row = lines.get(i).split(",", -1);
                if (row.length != header.length)
                    throw new IOException(path + ": line " + (i + 1) + " has " + row.length
                        + " fields, the header " + header.length);
                csv.rows.add(row);
            }
            return csv;
        }

        int column(String name) throws IOException {
            final Integer c = columns.get(name);
            if (c == null)
                throw new IOException("no column '" + name + "'");
            return c;
        }
    }

    static double yawDegrees(NTrackedDevicePose p) {
        final double x = p.rot.x, y = p.rot.y, z = p.rot.z, w = p.rot.w;
        return Math.toDegrees(Math.atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y)));
    }

    /** The pose's fifteen fields in the order of POSE_FIELDS, as text. */
    static String[] poseFields(NTrackedDevicePose p) {
        return new String[] {f(p.pos.x), f(p.pos.y), f(p.pos.z), f(p.rot.x), f(p.rot.y), f(p.rot.z),
            f(p.rot.w), f(p.vecVelocity.x), f(p.vecVelocity.y), f(p.vecVelocity.z),
            f(p.vecAngularVelocity.x), f(p.vecAngularVelocity.y), f(p.vecAngularVelocity.z),
            Integer.toString(p.status), p.bDeviceIsConnected ? "1" : "0"};
    }

    static String[] stateFields(NControllerState s) {
        return new String[] {Integer.toString(s.buttons), Integer.toString(s.touches),
            f(s.touchpadAxis.x), f(s.touchpadAxis.y)};
    }

    private static String f(float v) { return Float.toString(v); }

    private static String seconds(long micros) { return String.format("%.6f", micros / 1e6); }

    /** Appends each value after a comma. */
    private static void cells(StringBuilder row, Object... values) {
        for (Object v : values) row.append(',').append(v);
    }

    private static PrintWriter open(Path path) throws IOException {
        return new PrintWriter(new BufferedWriter(Files.newBufferedWriter(path)));
    }

    private static void close(PrintWriter out, Path path) throws IOException {
        out.close();
        if (out.checkError())
            throw new IOException("writing " + path + " failed");
    }

    /** demo.csv: one row per poll of the render thread. */
    static void writePolls(Path path, List<Observations.Poll> polls,
        List<UsbCustomTransfer.Call> calls, long baseMicros) throws IOException {
        final PrintWriter out = open(path);
        final StringBuilder header = new StringBuilder("t_s,late_ms,hmd_x,hmd_y,hmd_z,hmd_yaw_deg");
        for (String side : new String[] {"left", "right"}) {
            for (String c :
                new String[] {"x", "y", "z", "vx", "vy", "vz", "speed", "status", "connected"})
                header.append(',').append(side).append('_').append(c);
        }
        header.append(",base_y,base_connected");
        for (String side : new String[] {"left", "right"}) {
            for (String c : STATE_FIELDS) header.append(',').append(side).append('_').append(c);
        }
        header.append(",battery_hmd,battery_left,battery_right,battery_base,home_callbacks");
        for (String device : new String[] {"hmd", "left", "right", "base"}) {
            for (String c : new String[] {"flags", "x", "y", "z"})
                header.append(',').append(device).append("_display_").append(c);
        }
        out.println(header);
        for (Observations.Poll p : polls) {
            final StringBuilder row = new StringBuilder(seconds(p.tMicros));
            final NTrackedDevicePose hmd = p.pose[Observations.HMD];
            cells(row, String.format("%.3f", p.lateMicros / 1e3), f(hmd.pos.x), f(hmd.pos.y),
                f(hmd.pos.z), String.format("%.3f", yawDegrees(hmd)));
            for (int d : new int[] {Observations.LEFT, Observations.RIGHT}) {
                final NTrackedDevicePose c = p.pose[d];
                final double speed = Math.sqrt((double) c.vecVelocity.x * c.vecVelocity.x
                    + (double) c.vecVelocity.y * c.vecVelocity.y
                    + (double) c.vecVelocity.z * c.vecVelocity.z);
                cells(row, f(c.pos.x), f(c.pos.y), f(c.pos.z), f(c.vecVelocity.x),
                    f(c.vecVelocity.y), f(c.vecVelocity.z), String.format("%.4f", speed), c.status,
                    c.bDeviceIsConnected ? 1 : 0);
            }
            final NTrackedDevicePose base = p.pose[Observations.BASE];
            cells(row, f(base.pos.y), base.bDeviceIsConnected ? 1 : 0);
            for (NControllerState s : new NControllerState[] {p.left, p.right}) {
                for (String v : stateFields(s)) row.append(',').append(v);
            }
            for (int level : p.battery) row.append(',').append(level);
            int made = 0;
            for (UsbCustomTransfer.Call c : calls)
                made += c.micros - baseMicros <= p.tMicros ? 1 : 0;
            row.append(',').append(made);
            for (int d = 0; d < 4; ++d) {
                row.append(',').append(p.displayFlags[d]);
                for (float v : p.displayPos[d]) row.append(',').append(f(v));
            }
            out.println(row);
        }
        close(out, path);
    }

    /** frames.csv: one row per pair handed in, with brix-replay's names for the same values. */
    static void writeFrames(Path path, List<Observations.Frame> frames) throws IOException {
        final PrintWriter out = open(path);
        final StringBuilder header = new StringBuilder("record,t_us,t_s,late_ms,outcome");
        for (String device : new String[] {"hmd", "base"}) {
            for (String c : POSE_FIELDS) header.append(',').append(device).append('_').append(c);
        }
        for (String side : new String[] {"left", "right"}) {
            for (String c : STATE_FIELDS) header.append(',').append(side).append('_').append(c);
        }
        header.append(",battery_hmd,battery_left,battery_right,battery_base");
        out.println(header);
        for (Observations.Frame fr : frames) {
            final StringBuilder row = new StringBuilder(Integer.toString(fr.index));
            cells(row, fr.tMicros, seconds(fr.tMicros), String.format("%.3f", fr.lateMicros / 1e3),
                fr.outcome);
            for (String v : poseFields(fr.hmd)) row.append(',').append(v);
            for (String v : poseFields(fr.base)) row.append(',').append(v);
            for (String v : stateFields(fr.left)) row.append(',').append(v);
            for (String v : stateFields(fr.right)) row.append(',').append(v);
            for (int level : fr.battery) row.append(',').append(level);
            out.println(row);
        }
        close(out, path);
    }

    /** prediction.csv: per poll, each controller's prediction error (empty where unmeasured). */
    static void writePrediction(Path path, List<Observations.Poll> polls, double[][] errorsMm)
        throws IOException {
        final PrintWriter out = open(path);
        out.println("t_s,left_mm,right_mm");
        for (int k = 0; k < polls.size(); ++k) {
            final StringBuilder row = new StringBuilder(seconds(polls.get(k).tMicros));
            for (double mm : errorsMm[k])
                row.append(',').append(Double.isNaN(mm) ? "" : String.format("%.3f", mm));
            out.println(row);
        }
        close(out, path);
    }

    /** events.csv: the channel key and every home callback, with their moments. */
    static void writeEvents(Path path, Observations seen, int channelKey,
        List<UsbCustomTransfer.Call> calls) throws IOException {
        final PrintWriter out = open(path);
        out.println("t_s,event,value,thread");
        if (seen.channelKeyMicros >= 0)
            out.println(
                seconds(seen.channelKeyMicros) + ",channel_key," + channelKey + ",usb-reader");
        for (UsbCustomTransfer.Call c : calls)
            out.println(
                seconds(c.micros - seen.baseMicros) + ",home_callback," + c.value + "," + c.thread);
        close(out, path);
    }
}
