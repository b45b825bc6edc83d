package brixbench;

import com.ostrel.bean.JNICore;
import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NQuaternion;
import com.ostrel.bean.NTrackedDevicePose;
import com.ostrel.bean.NVector2;
import com.ostrel.bean.NVector3;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * JVM figures of the JNICore entry points, each beside a pure-Java floor measured in the same
 * run, and the breakdown of the getters into their JNI pieces (JniParts).
 *
 * <p>Each benchmark is a loop of its own (so that the JIT compiles each one apart), warmed up,
 * then timed in RUNS runs of a calibrated number of calls; the figure is the median run. Every
 * result escapes into SINK, so no allocation can be optimised away, in the floors neither.
 *
 * <p>Start-up: initSo without the host's USB class on the class path caches the value classes'
 * field handles and then stops with a NoClassDefFoundError, which is all the getters need.
 */
public final class JvmBench {
    private static final int RUNS = 9;
    private static final long WARM_UP_NANOS = 400_000_000L;
    private static final long RUN_NANOS = 40_000_000L;
    private static final Object[] SINK = new Object[16];
    private static long blackhole;

    /** A benchmark body: n calls, folded into a value that is kept. */
    interface Body {
        long run(int n);
    }

    private JvmBench() {}

    /** Warms a body up and returns the number of calls that makes one run of about RUN_NANOS. */
    private static int calibrate(Body body) {
        long start = System.nanoTime();
        int n = 1000;
        while (System.nanoTime() - start < WARM_UP_NANOS) blackhole += body.run(n);
        for (;;) {
            long t0 = System.nanoTime();
            blackhole += body.run(n);
            long elapsed = System.nanoTime() - t0;
            if (elapsed >= RUN_NANOS / 4 || n >= 1 << 26) {
                return (int) Math.max(1000, Math.min(1L << 28, n * RUN_NANOS / Math.max(1, elapsed)));
            }
            n *= 4;
        }
    }

    // ---- Pure-Java floors ----

    // The pose as the store holds it: pos, rot (x, y, z, w), velocity, angular velocity.
    private static final float[] POSE = {
        0.12f, 1.45f, -0.25f, 0.1f, 0.2f, 0.3f, 0.927f, 0.5f, -0.1f, 0.02f, 1.5f, -0.7f, 0.3f
    };

    private static NVector3 vector3(float x, float y, float z) {
        NVector3 v = new NVector3();
        v.x = x;
        v.y = y;
        v.z = z;
        return v;
    }

    /** The pose getter's work done in Java: the same five objects, allocated and filled. */
    private static NTrackedDevicePose javaPose(float[] r, int status, boolean connected) {
        NVector3 position = vector3(r[0], r[1], r[2]);
        NQuaternion rotation = new NQuaternion();
        rotation.w = r[6];
        rotation.x = r[3];
        rotation.y = r[4];
        rotation.z = r[5];
        NVector3 velocity = vector3(r[7], r[8], r[9]);
        NVector3 angular = vector3(r[10], r[11], r[12]);
        NTrackedDevicePose pose = new NTrackedDevicePose();
        pose.pos = position;
        pose.rot = rotation;
        pose.vecVelocity = velocity;
        pose.vecAngularVelocity = angular;
        pose.status = status;
        pose.bDeviceIsConnected = connected;
        return pose;
    }

    /** The state getter's work done in Java: the touchpad vector and the state object. */
    private static NControllerState javaState(int buttons, int touches, float x, float y) {
        NVector2 touchpad = new NVector2();
        touchpad.x = x;
        touchpad.y = y;
        NControllerState state = new NControllerState();
        state.buttons = buttons;
        state.touches = touches;
        state.touchpadAxis = touchpad;
        return state;
    }

    private static volatile int connected = 1;
    private static final int[] LEVELS = {3, 2, 2, 3};

    // The frame's cipher in Java on a private copy of the pair. The key's value does not change
    // the cost, so a stand-in key is used (the kit's key is a build setting of the library).
    private static final int DELTA = 0x9E3779B9;
    private static final int[] STAND_IN_KEY = {0x01234567, 0x89ABCDEF, 0x13579BDF, 0x2468ACE0};
    private static final int WORDS = 15;
    private static final int[] WORK = new int[WORDS];
    private static final byte[] COPY_A5 = new byte[64];
    private static final byte[] COPY_A6 = new byte[64];

    private static int mix(int y, int z, int sum, int p, int e) {
        return (((z >>> 5) ^ (y << 2)) + ((y >>> 3) ^ (z << 4)))
                ^ ((sum ^ y) + (STAND_IN_KEY[(p & 3) ^ e] ^ z));
    }

    private static void decipher(byte[] report) {
        int[] v = WORK;
        for (int i = 0; i < WORDS; ++i) {
            int b = 1 + 4 * i;
            v[i] = (report[b] & 0xFF) | (report[b + 1] & 0xFF) << 8 | (report[b + 2] & 0xFF) << 16
                    | (report[b + 3] & 0xFF) << 24;
        }
        int rounds = 52 / WORDS + 1;
        int sum = rounds * DELTA;
        int y = v[0];
        do {
            int e = (sum >>> 2) & 3;
            int p;
            for (p = WORDS - 1; p > 0; --p) {
                int z = v[p - 1];
                y = v[p] -= mix(y, z, sum, p, e);
            }
            int z = v[WORDS - 1];
            y = v[0] -= mix(y, z, sum, 0, e);
            sum -= DELTA;
        } while (sum != 0);
        for (int i = 0; i < WORDS; ++i) {
            int b = 1 + 4 * i;
            report[b] = (byte) v[i];
            report[b + 1] = (byte) (v[i] >>> 8);
            report[b + 2] = (byte) (v[i] >>> 16);
            report[b + 3] = (byte) (v[i] >>> 24);
        }
    }

    private static int javaIntakeFloor(byte[] a5, byte[] a6) {
        System.arraycopy(a5, 0, COPY_A5, 0, 64);
        System.arraycopy(a6, 0, COPY_A6, 0, 64);
        decipher(COPY_A5);
        decipher(COPY_A6);
        return COPY_A5[5] + COPY_A6[5];
    }

    // ---- The run ----

    private static final class Bench {
        final String name;
        final Body body;
        int calls;
        final double[] runs = new double[RUNS];
        double median;

        Bench(String name, Body body) {
            this.name = name;
            this.body = body;
        }
    }

    private static final List<Bench> BENCHES = new ArrayList<>();

    private static Bench bench(String name, Body body) {
        Bench b = new Bench(name, body);
        BENCHES.add(b);
        return b;
    }

    /**
     * Runs every benchmark: all are warmed up and calibrated first, then the timed runs go round
     * all of them in turn, so that a change in the machine's load meets a figure and its floor
     * alike.
     */
    private static void runAll() {
        for (Bench b : BENCHES) b.calls = calibrate(b.body);
        for (int r = 0; r < RUNS; ++r) {
            for (Bench b : BENCHES) {
                long t0 = System.nanoTime();
                blackhole += b.body.run(b.calls);
                b.runs[r] = (double) (System.nanoTime() - t0) / b.calls;
            }
        }
        for (Bench b : BENCHES) {
            double[] sorted = b.runs.clone();
            Arrays.sort(sorted);
            b.median = sorted[RUNS / 2];
            System.out.printf("%-48s %10.1f ns%n", b.name, b.median);
        }
    }

    private static void figure(String name, double figure, String floorName, double floor) {
        System.out.printf("%-44s %10.1f ns %10.1f ns %7.1fx%n", name, figure, floor, figure / floor);
        System.out.printf("  vs %s%n", floorName);
    }

    public static void main(String[] args) {
        // JNICore's class initialiser loads the library; the parts library links against it.
        JNICore.setChannelKey(0);
        JniParts.dropLogLines();
        try {
            JNICore.initSo();
        } catch (NoClassDefFoundError expected) {
            // No USB host class here: the value classes are cached all the same.
        }
        JNICore.setConectedStatus(1);
        final byte[][] a5 = {JniParts.report(false, 0, false), JniParts.report(false, 1, false)};
        final byte[][] a6 = {JniParts.report(false, 0, true), JniParts.report(false, 1, true)};
        for (int i = 0; i < 100; ++i) JNICore.sendDataToJNI(a5[i & 1], a6[i & 1]);

        System.out.println("JVM benchmarks (median of " + RUNS
                + " interleaved runs after warm-up, ns per call)");
        Bench getPoseBench = bench("getPoseByDeviceType(1)", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) {
                NTrackedDevicePose p = JNICore.getPoseByDeviceType(1);
                SINK[i & 15] = p;
                s += p.status;
            }
            return s;
        });
        Bench javaPoseBench = bench("java: five pose objects, allocated and filled", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) {
                NTrackedDevicePose p = javaPose(POSE, i, true);
                SINK[i & 15] = p;
                s += p.status;
            }
            return s;
        });
        final float[] poseOut = new float[14];
        Bench getPoseAtTimeBench = bench("getPoseAtTime(1, newest + 20 ms, out)", n -> {
            long s = 0;
            final long t = JNICore.getSampleTimeNanos(1) + 20_000_000L;
            for (int i = 0; i < n; ++i) s += JNICore.getPoseAtTime(1, t, poseOut);
            return s + (long) poseOut[0];
        });
        Bench getStateBench = bench("getControllerStatesByDeviceType(1)", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) {
                NControllerState c = JNICore.getControllerStatesByDeviceType(1);
                SINK[i & 15] = c;
                s += c.buttons;
            }
            return s;
        });
        Bench javaStateBench = bench("java: state objects, allocated and filled", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) {
                NControllerState c = javaState(i, 1, 0.5f, 0.25f);
                SINK[i & 15] = c;
                s += c.buttons;
            }
            return s;
        });
        final long[] eventBuffer = new long[com.ostrel.bean.BrixConstants.INPUT_READ_LONG_COUNT
                + 16 * com.ostrel.bean.BrixConstants.INPUT_EVENT_LONG_COUNT];
        Bench readEventsBench = bench("readInputEvents(1, buffer), nothing new", n -> {
            long s = 0;
            eventBuffer[0] = JNICore.getInputEventCursor(1);
            for (int i = 0; i < n; ++i) s += JNICore.readInputEvents(1, eventBuffer);
            return s + eventBuffer[2];
        });
        Bench getLevelBench = bench("getElectricityByDeviceType(1)", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) s += JNICore.getElectricityByDeviceType(1);
            return s;
        });
        Bench javaLevelBench = bench("java: gated level read", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) s += connected == 0 ? 0 : LEVELS[i & 3];
            return s;
        });
        Bench sendBench = bench("sendDataToJNI (measured-mode frame)", n -> {
            for (int i = 0; i < n; ++i) JNICore.sendDataToJNI(a5[i & 1], a6[i & 1]);
            return n;
        });
        Bench javaSendBench = bench("java: private copy and two decipherings", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) s += javaIntakeFloor(a5[i & 1], a6[i & 1]);
            return s;
        });

        // The pieces.
        Bench nothingBench = bench("jni: empty native call", n -> {
            for (int i = 0; i < n; ++i) JniParts.nothing();
            return n;
        });
        Bench poseReadBench = bench("jni: pose store read", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) s += JniParts.poseStoreRead(1);
            return s;
        });
        Bench poseLookupsBench = bench("jni: pose class and constructor lookups", n -> {
            for (int i = 0; i < n; ++i) JniParts.poseLookups();
            return n;
        });
        Bench poseObjectsBench = bench("jni: pose lookups and five objects", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) {
                Object o = JniParts.poseLookupsObjects();
                SINK[i & 15] = o;
                s += o.hashCode() & 1;
            }
            return s;
        });
        Bench stateReadBench = bench("jni: state store read", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) s += JniParts.stateStoreRead(1);
            return s;
        });
        Bench stateLookupsBench = bench("jni: state class and constructor lookups", n -> {
            for (int i = 0; i < n; ++i) JniParts.stateLookups();
            return n;
        });
        Bench stateObjectsBench = bench("jni: state lookups and two objects", n -> {
            long s = 0;
            for (int i = 0; i < n; ++i) {
                Object o = JniParts.stateLookupsObjects();
                SINK[i & 15] = o;
                s += o.hashCode() & 1;
            }
            return s;
        });
        Bench arraysBench = bench("jni: the intake's array access alone", n -> {
            for (int i = 0; i < n; ++i) JniParts.arrays(a5[i & 1], a6[i & 1]);
            return n;
        });

        runAll();
        final double getPose = getPoseBench.median;
        final double javaPose = javaPoseBench.median;
        final double getPoseAtTime = getPoseAtTimeBench.median;
        final double getState = getStateBench.median;
        final double javaState = javaStateBench.median;
        final double readEvents = readEventsBench.median;
        final double getLevel = getLevelBench.median;
        final double javaLevel = javaLevelBench.median;
        final double send = sendBench.median;
        final double javaSend = javaSendBench.median;
        final double nothing = nothingBench.median;
        final double poseRead = poseReadBench.median;
        final double poseLookups = poseLookupsBench.median;
        final double poseObjects = poseObjectsBench.median;
        final double stateRead = stateReadBench.median;
        final double stateLookups = stateLookupsBench.median;
        final double stateObjects = stateObjectsBench.median;
        final double arrays = arraysBench.median;

        System.out.println();
        System.out.println("JVM figures beside their pure-Java floors (same run)");
        System.out.printf("%-44s %13s %13s %8s%n", "figure (second line: its floor)", "figure",
                "floor", "ratio");
        figure("getPoseByDeviceType", getPose, "java: five pose objects, allocated and filled",
                javaPose);
        breakdown(nothing, poseRead - nothing, poseLookups - nothing, poseObjects - poseLookups,
                getPose - poseObjects - (poseRead - nothing), "5 objects");
        System.out.printf("%-44s %10.1f ns %10.1f ns %7.1fx faster (goal: at least 10x)%n",
                "getPoseAtTime (no object)", getPoseAtTime, getPose, getPose / getPoseAtTime);
        System.out.printf("  vs getPoseByDeviceType%n");
        figure("getControllerStatesByDeviceType", getState,
                "java: state objects (7 with the constructor's own), allocated and filled",
                javaState);
        breakdown(nothing, stateRead - nothing, stateLookups - nothing,
                stateObjects - stateLookups, getState - stateObjects - (stateRead - nothing),
                "2 objects (7 with the constructor's own)");
        figure("readInputEvents (nothing new, no object)", readEvents,
                "getControllerStatesByDeviceType, the poll it stands beside", getState);
        System.out.printf("    of which JNI call %.1f, the native read and the buffer's longs %.1f%n",
                nothing, readEvents - nothing);
        figure("getElectricityByDeviceType", getLevel, "java: gated level read", javaLevel);
        System.out.printf("    of which JNI call %.1f, the native query %.1f%n", nothing,
                getLevel - nothing);
        figure("sendDataToJNI", send, "java: private copy and two decipherings", javaSend);
        System.out.printf("    of which JNI call and array access %.1f, the native intake %.1f%n",
                arrays, send - arrays);
        System.out.println("(blackhole " + (blackhole & 1) + ")");
        JNICore.setConectedStatus(0);
    }

    private static void breakdown(double call, double read, double lookups, double objects,
            double fields, String objectsWhat) {
        System.out.printf("    of which JNI call %.1f, store read %.1f, class and constructor lookups"
                        + " %.1f,%n    object creation (%s) %.1f, field sets and the rest %.1f%n",
                call, read, lookups, objectsWhat, objects, fields);
    }
}
