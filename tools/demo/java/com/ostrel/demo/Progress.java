package com.ostrel.demo;

import java.io.PrintStream;
import java.util.concurrent.TimeUnit;

/**
 * The progress line, printed from the main thread so the reader and render threads never wait
 * on the terminal: one line rewritten with a carriage return on a terminal, a plain line per
 * second otherwise.
 */
final class Progress {
    private final PrintStream out;
    private final boolean tty;
    private final boolean quiet;
    private final Player player;
    private int lastWidth;

    Progress(PrintStream out, String mode, Player player) {
        this.out = out;
        this.player = player;
        this.quiet = mode.equals("none");
        this.tty = mode.equals("tty") || (mode.equals("auto") && System.console() != null);
    }

    void runUntilFinished() throws InterruptedException {
        final long period = TimeUnit.MILLISECONDS.toNanos(tty ? 100 : 1000);
        long next = System.nanoTime() + period;
        while (!player.finished()) {
            final long wait = next - System.nanoTime();
            if (wait > 0)
                TimeUnit.NANOSECONDS.sleep(Math.min(wait, TimeUnit.MILLISECONDS.toNanos(20)));
            if (System.nanoTime() >= next) {
                show();
                next += period;
            }
        }
    }

    void finish() {
        show();
        if (tty && !quiet)
            out.println();
        out.flush();
    }

    private void show() {
        if (quiet)
            return;
        final double total = player.inputSeconds();
        final double done = player.playedSeconds();
        final int width = 24;
        final int filled =
            total > 0 ? (int) Math.round(width * Math.min(1.0, done / total)) : width;
        final String bar = "#".repeat(filled) + ".".repeat(width - filled);
        final String line = String.format("demo  [%s] %5.1f / %.1f s   pairs %d   polls %d", bar,
            done, total, player.handedIn(), player.pollCount());
        if (tty) {
            final String pad = " ".repeat(Math.max(0, lastWidth - line.length()));
            out.print("\r" + line + pad);
            lastWidth = line.length();
        } else {
            out.println(line);
        }
        out.flush();
    }
}
