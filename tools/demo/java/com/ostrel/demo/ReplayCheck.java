package com.ostrel.demo;

import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Compares what the live run published with what brix-replay --fast made of the capture the
 * reader recorded: per pair, the head and base-station poses bit for bit, both controllers'
 * states, the battery levels, and whether the pair was decoded. The controllers' poses are not
 * compared: an app only reads their predicted poses, which follow the prediction thread's own
 * timing.
 */
final class ReplayCheck {
    static final int MAX_REPORTED = 10;

    final List<String> mismatches = new ArrayList<>();
    int compared;
    int decoded;
    final Map<String, Integer> liveDrops = new TreeMap<>();
    final Map<String, Integer> replayDrops = new TreeMap<>();
    int totalMismatches;

    boolean passed() { return totalMismatches == 0 && compared > 0; }

    static ReplayCheck compare(List<Observations.Frame> frames, Tables.Csv replay)
        throws IOException {
        final ReplayCheck check = new ReplayCheck();
        if (replay.rows.size() != frames.size()) {
            check.note("the replay has " + replay.rows.size() + " records, the live run handed in "
                + frames.size() + " pairs");
            return check;
        }
        final int outcomeColumn = replay.column("outcome");
        for (int i = 0; i < frames.size(); ++i) {
            final Observations.Frame live = frames.get(i);
            final String[] row = replay.rows.get(i);
            ++check.compared;
            final String replayed = row[outcomeColumn];
            final boolean liveDecoded = Observations.decoded(live.outcome);
            if (liveDecoded != Observations.decoded(replayed)) {
                check.note("record " + i + ": live " + live.outcome + ", replay " + replayed);
            }
            if (liveDecoded) {
                ++check.decoded;
            } else {
                check.liveDrops.merge(live.outcome, 1, Integer::sum);
            }
            if (!Observations.decoded(replayed))
                check.replayDrops.merge(replayed, 1, Integer::sum);
            check.fields(i, "hmd", Tables.POSE_FIELDS, Tables.poseFields(live.hmd), replay, row);
            check.fields(i, "base", Tables.POSE_FIELDS, Tables.poseFields(live.base), replay, row);
            check.fields(
                i, "left", Tables.STATE_FIELDS, Tables.stateFields(live.left), replay, row);
            check.fields(
                i, "right", Tables.STATE_FIELDS, Tables.stateFields(live.right), replay, row);
            final String[] battery = new String[4];
            for (int d = 0; d < 4; ++d) battery[d] = Integer.toString(live.battery[d]);
            check.fields(i, "battery", Tables.DEVICES, battery, replay, row);
        }
        return check;
    }

    private void note(String what) {
        ++totalMismatches;
        if (mismatches.size() < MAX_REPORTED)
            mismatches.add(what);
    }

    private void fields(int record, String prefix, String[] names, String[] live, Tables.Csv replay,
        String[] row) throws IOException {
        for (int k = 0; k < names.length; ++k) {
            final String column = prefix + "_" + names[k];
            final String replayed = row[replay.column(column)];
            if (!same(live[k], replayed)) {
                note("record " + record + " " + column + ": live " + live[k] + ", replay "
                    + replayed);
            }
        }
    }

    /** Equal as single-precision values (bit for bit) or as integers. */
    static boolean same(String live, String replayed) {
        try {
            final float a = Float.parseFloat(live);
            final float b = Float.parseFloat(replayed);
            return Float.floatToRawIntBits(a) == Float.floatToRawIntBits(b);
        } catch (NumberFormatException e) {
            return live.equals(replayed);
        }
    }
}
