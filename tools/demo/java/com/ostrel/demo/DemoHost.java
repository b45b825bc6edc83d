package com.ostrel.demo;

import com.ostrel.bean.JNICore;
import com.ostrel.capture.ReportCapture;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * The demo's host: a small stand-in for the VR app. It starts the library as the app does
 * (initSo, headset type, connected), plays the input capture through a USB reader thread and a
 * render thread (Player), records what it hands in with ReportCapture, writes the CSV files,
 * checks the live run against brix-replay --fast of that recording, prints the summary and
 * draws the picture with gnuplot. docs/demo.md describes every output.
 *
 * <p>Exit status: 0 done and the replay agrees, 1 a failure (the check, a file, gnuplot), 2 bad
 * usage.
 */
public final class DemoHost {
    static final class Options {
        Path input;
        Path out;
        String replay;
        String plotScript;
        boolean paced = true;
        String progress = "auto";
        int channelKey;
        double channelKeyAt;
        int hmdType = -1;
        double renderHz = 90;
        double hitchAt = -1; // the render thread polls nothing from here ...
        double hitchFor; // ... for this long (seconds into the input)
    }

    private static final String USAGE =
        "Usage: DemoHost --input CAPTURE --out DIR [--replay BRIX_REPLAY]\n"
        + "  [--plot GNUPLOT_SCRIPT] [--unpaced] [--progress tty|plain|none]\n"
        + "  [--channel-key K --channel-key-at SECONDS] [--hmd-type N] [--render-hz HZ]\n"
        + "  [--hitch-at SECONDS --hitch-for SECONDS]\n";

    private DemoHost() {}

    public static void main(String[] args) {
        final Options o;
        try {
            o = parse(args);
        } catch (IllegalArgumentException e) {
            System.err.println("demo: " + e.getMessage());
            System.err.print(USAGE);
            System.exit(2);
            return;
        }
        int status;
        try {
            status = run(o);
        } catch (Exception e) {
            System.out.println();
            System.err.println("demo: " + e);
            e.printStackTrace();
            status = 1;
        }
        System.exit(status);
    }

    static Options parse(String[] args) {
        final Options o = new Options();
        for (int i = 0; i < args.length; ++i) {
            final String a = args[i];
            if (a.equals("--unpaced")) {
                o.paced = false;
                continue;
            }
            if (i + 1 >= args.length)
                throw new IllegalArgumentException(a + " needs a value");
            final String v = args[++i];
            try {
                switch (a) {
                    case "--input":
                        o.input = Paths.get(v);
                        break;
                    case "--out":
                        o.out = Paths.get(v);
                        break;
                    case "--replay":
                        o.replay = v;
                        break;
                    case "--plot":
                        o.plotScript = v;
                        break;
                    case "--progress":
                        if (!v.equals("tty") && !v.equals("plain") && !v.equals("none")
                            && !v.equals("auto"))
                            throw new IllegalArgumentException("--progress: tty, plain or none");
                        o.progress = v;
                        break;
                    case "--channel-key":
                        o.channelKey = Integer.decode(v);
                        break;
                    case "--channel-key-at":
                        o.channelKeyAt = Double.parseDouble(v);
                        break;
                    case "--hmd-type":
                        o.hmdType = Integer.parseInt(v);
                        break;
                    case "--hitch-at":
                        o.hitchAt = Double.parseDouble(v);
                        break;
                    case "--hitch-for":
                        o.hitchFor = Double.parseDouble(v);
                        break;
                    case "--render-hz":
                        o.renderHz = Double.parseDouble(v);
                        if (!(o.renderHz > 0 && o.renderHz <= 1000))
                            throw new IllegalArgumentException("--render-hz: 0 to 1000");
                        break;
                    default:
                        throw new IllegalArgumentException("unknown option '" + a + "'");
                }
            } catch (NumberFormatException e) {
                throw new IllegalArgumentException(a + ": not a number: '" + v + "'");
            }
        }
        if (o.input == null)
            throw new IllegalArgumentException("no --input given");
        if (o.out == null)
            throw new IllegalArgumentException("no --out given");
        return o;
    }

    static int run(Options o) throws Exception {
        final List<CaptureFile.Record> input = CaptureFile.read(o.input);
        if (input.isEmpty())
            throw new IOException(o.input + ": no records");
        Files.createDirectories(o.out);
        final PrintStream stdout = System.out;

        // Start-up as the app does it: once, before any frame or query.
        JNICore.initSo();
        if (UsbCustomTransfer.existing() == null)
            throw new IOException("initSo did not ask for the UsbCustomTransfer instance");
        if (o.hmdType >= 0)
            JNICore.setHmdType(o.hmdType);
        JNICore.setConectedStatus(1);

        final Path livePath = o.out.resolve("live.cap");
        final ReportCapture capture = new ReportCapture(livePath.toFile());
        final Player player = new Player(
            input, o.paced, o.channelKey, Math.round(o.channelKeyAt * 1e6), o.renderHz, capture);
        if (o.hitchAt >= 0)
            player.hitch(Math.round(o.hitchAt * 1e6), Math.round(o.hitchFor * 1e6));
        final Progress progress = new Progress(stdout, o.progress, player);
        player.start();
        progress.runUntilFinished();
        player.join();
        progress.finish();
        // The kit is detached: prediction stops, the store keeps its last values.
        JNICore.setConectedStatus(0);
        capture.close();
        JNICore.deinitSo();

        final Observations seen = player.seen;
        final List<UsbCustomTransfer.Call> calls =
            new ArrayList<>(UsbCustomTransfer.existing().calls());
        Tables.writePolls(o.out.resolve("demo.csv"), seen.polls, calls, seen.baseMicros);
        Tables.writeFrames(o.out.resolve("frames.csv"), seen.frames);
        Tables.writeEvents(o.out.resolve("events.csv"), seen, o.channelKey, calls);

        Tables.Csv replay = null;
        ReplayCheck check = null;
        if (o.replay != null) {
            replay = runReplay(o, livePath);
            check = ReplayCheck.compare(seen.frames, replay);
            Tables.writePrediction(o.out.resolve("prediction.csv"), seen.polls,
                Summary.predictionErrorsMm(seen, replay));
        }
        final List<String> summary =
            Summary.build(o, seen, input.size(), player.inputSeconds(), calls, replay, check);
        stdout.println();
        for (String line : summary) stdout.println(line);
        int status = check == null || check.passed() ? 0 : 1;
        if (o.plotScript != null)
            status = Math.max(status, plot(o, stdout));
        stdout.flush();
        return status;
    }

    /** brix-replay --fast of the recording, with the same settings the live run had. */
    private static Tables.Csv runReplay(Options o, Path live)
        throws IOException, InterruptedException {
        final Path csv = o.out.resolve("replay.csv");
        final List<String> command = new ArrayList<>();
        command.add(o.replay);
        command.add("--fast");
        if (o.hmdType >= 0) {
            command.add("--hmd-type");
            command.add(Integer.toString(o.hmdType));
        }
        if (o.channelKey != 0) {
            command.add("--channel-key");
            command.add(Integer.toString(o.channelKey));
        }
        command.add("--csv");
        command.add(csv.toString());
        command.add(live.toString());
        final Process p = new ProcessBuilder(command)
                              .redirectErrorStream(true)
                              .redirectOutput(o.out.resolve("replay.txt").toFile())
                              .start();
        final int status = p.waitFor();
        if (status != 0)
            throw new IOException(
                "brix-replay failed (exit " + status + "), see " + o.out.resolve("replay.txt"));
        return Tables.Csv.read(csv);
    }

    /** gnuplot (Debian's gnuplot-nox) draws tracking.png from the CSV files. */
    private static int plot(Options o, PrintStream stdout) throws InterruptedException {
        final File png = o.out.resolve("tracking.png").toFile();
        png.delete();
        final Path log = o.out.resolve("gnuplot.txt");
        try {
            final Process p =
                new ProcessBuilder("gnuplot", "-e", "dir='" + o.out + "'", o.plotScript)
                    .redirectErrorStream(true)
                    .redirectOutput(log.toFile())
                    .start();
            final int status = p.waitFor();
            if (status != 0 || !png.isFile() || png.length() == 0) {
                stdout.println("picture     gnuplot failed (exit " + status + "), see " + log);
                return 1;
            }
        } catch (IOException e) {
            stdout.println("picture     gnuplot could not run (" + e.getMessage()
                + "): tools/install-deps.sh installs gnuplot-nox");
            return 1;
        }
        stdout.println("picture     " + png);
        return 0;
    }
}
