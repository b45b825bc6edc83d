# The error and render judder of the pose at display time against the horizon, per device
# (docs/pose-at-time.md):
#   gnuplot -e "table='build/demo/pose-error.csv'; out='build/demo/pose-error.png'; scenario='mixed'" tools/demo/pose-error.gp
#
# From brix-replay --truth --truth-csv, the rows of the time asked ("arrival"): per device and
# horizon the 95th percentile of GetPoseAtTime's error and the RMS of its render judder (90 Hz),
# beside holding the last sample, the oracle with true sample times (the same predictor, perfect
# stamps) and the state oracles (the newest frame's true state, extrapolated with constant
# velocity and with constant acceleration). Logarithmic axes: holding is tens of times the rest.
if (!exists("table")) table = "build/demo/pose-error.csv"
if (!exists("out")) out = "build/demo/pose-error.png"
if (!exists("scenario")) scenario = "a motion scenario"

set terminal pngcairo size 1600,1500 font "DejaVu Sans,11" linewidth 1.3
set output out
set datafile separator comma
set datafile columnheaders
set grid lc rgb "#dddddd"
set grid mytics lc rgb "#f0f0f0"
set key top left nobox opaque font ",10"
set logscale y
set format y "%g"
set xrange [0:50]
set xlabel "horizon: the time asked after the frame's arrival (ms)"

# A positive figure of the arrival rows of one device, else no point (log axes take no zero).
at(device, c) = (strcol("view") eq "arrival" && strcol("device") eq device && column(c) > 0) ? column(c) : 1/0

set multiplot layout 3,2 title sprintf("GetPoseAtTime against holding and the oracles, %s", scenario) font ",13"

do for [row = 1:3] {
    device = row == 1 ? "hmd" : (row == 2 ? "left" : "right")
    what = row == 1 ? "Head orientation" : (row == 2 ? "Left controller position" : "Right controller position")
    unit = row == 1 ? "degrees" : "mm"
    k = row == 1 ? "rot" : "pos"

    set title what . ": error, 95th percentile"
    set ylabel "error (" . unit . ")"
    plot table using "horizon_ms":(at(device, k . "_p95")) with linespoints pt 7 lw 2.5 lc rgb "#1a9850" title "query", \
         table using "horizon_ms":(at(device, "held_" . k . "_p95")) with linespoints pt 5 lw 2 lc rgb "#555555" title "hold the last sample", \
         table using "horizon_ms":(at(device, "oracle_" . k . "_p95")) with linespoints pt 6 dt 2 lc rgb "#1a9850" title "query with the true sample times", \
         table using "horizon_ms":(at(device, "cv_" . k . "_p95")) with lines lw 1.5 dt 4 lc rgb "#2166ac" title "true state, constant velocity", \
         table using "horizon_ms":(at(device, "ca_" . k . "_p95")) with lines lw 1.5 dt 3 lc rgb "#b2182b" title "true state, constant acceleration"

    set title what . ": render judder at 90 Hz, RMS"
    set ylabel "per-frame motion error (" . unit . ")"
    plot table using "horizon_ms":(at(device, "judder_" . k)) with linespoints pt 7 lw 2.5 lc rgb "#1a9850" title "query", \
         table using "horizon_ms":(at(device, "held_judder_" . k)) with linespoints pt 5 lw 2 lc rgb "#555555" title "hold the last sample", \
         table using "horizon_ms":(at(device, "oracle_judder_" . k)) with linespoints pt 6 dt 2 lc rgb "#1a9850" title "query with the true sample times", \
         table using "horizon_ms":(at(device, "cv_judder_" . k)) with lines lw 1.5 dt 4 lc rgb "#2166ac" title "true state, constant velocity", \
         table using "horizon_ms":(at(device, "ca_judder_" . k)) with lines lw 1.5 dt 3 lc rgb "#b2182b" title "true state, constant acceleration"
}
unset multiplot
