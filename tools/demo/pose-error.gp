# The error of the pose at display time against the horizon (docs/pose-at-time.md):
#   gnuplot -e "table='build/demo/pose-error.csv'; out='build/demo/pose-error.png'; scenario='mixed'" tools/demo/pose-error.gp
#
# From brix-replay --truth --truth-csv: one row per view, device and horizon with the 95th
# percentiles of GetPoseAtTime's error and of holding the last sample, against the truth at the
# time asked ("arrival", what an app asking for now + horizon gets) and at the newest frame's
# sample time + horizon ("sample"); below them the render judder of a 90 Hz render clock (RMS
# of each render frame's motion error), beside holding and the oracle (true sample times).
if (!exists("table")) table = "build/demo/pose-error.csv"
if (!exists("out")) out = "build/demo/pose-error.png"
if (!exists("scenario")) scenario = "a motion scenario"

set terminal pngcairo size 1600,1150 font "DejaVu Sans,11" linewidth 1.3
set output out
set datafile separator comma
set datafile columnheaders
set grid lc rgb "#dddddd"
set key top left nobox
set xlabel "horizon: the time asked after the frame's arrival (ms)"

# A column where the view and the device match, else no point.
at(view, device, c) = (strcol("view") eq view && strcol("device") eq device) ? column(c) : 1/0

set multiplot layout 2,2 title sprintf("GetPoseAtTime against holding the last sample, %s (95th percentiles over every arrival)", scenario) font ",13"

set title "Head orientation"
set ylabel "error (degrees)"
set yrange [0:*]
plot table using "horizon_ms":(at("arrival", "hmd", "rot_p95")) with linespoints pt 7 lw 2 lc rgb "#1a9850" title "query, truth at the time asked", \
     table using "horizon_ms":(at("arrival", "hmd", "held_rot_p95")) with linespoints pt 5 lw 2 lc rgb "#555555" title "hold the last sample", \
     table using "horizon_ms":(at("sample", "hmd", "rot_p95")) with linespoints pt 6 dt 2 lc rgb "#1a9850" title "query, truth at the sample time + horizon", \
     table using "horizon_ms":(at("arrival", "hmd", "held_rot_p95") / 3) with lines dt 3 lc rgb "#d73027" title "goal at 20 ms: a third of holding"

set title "Controller position"
set ylabel "error (mm)"
plot table using "horizon_ms":(at("arrival", "left", "pos_p95")) with linespoints pt 7 lw 2 lc rgb "#1f78b4" title "left, query", \
     table using "horizon_ms":(at("arrival", "left", "held_pos_p95")) with linespoints pt 5 lw 1.5 dt 4 lc rgb "#1f78b4" title "left, hold", \
     table using "horizon_ms":(at("arrival", "right", "pos_p95")) with linespoints pt 7 lw 2 lc rgb "#e31a1c" title "right, query", \
     table using "horizon_ms":(at("arrival", "right", "held_pos_p95")) with linespoints pt 5 lw 1.5 dt 4 lc rgb "#e31a1c" title "right, hold", \
     table using "horizon_ms":(at("arrival", "left", "held_pos_p95") / 2) with lines dt 3 lc rgb "#1f78b4" title "left, goal at 20 ms: half of holding", \
     table using "horizon_ms":(at("arrival", "right", "held_pos_p95") / 2) with lines dt 3 lc rgb "#e31a1c" title "right, goal at 20 ms: half of holding"

set key left center
set title "Head orientation: render judder at 90 Hz"
set ylabel "RMS of the per-frame motion error (degrees)"
plot table using "horizon_ms":(at("arrival", "hmd", "judder_rot")) with linespoints pt 7 lw 2 lc rgb "#1a9850" title "query", \
     table using "horizon_ms":(at("arrival", "hmd", "held_judder_rot")) with linespoints pt 5 lw 2 lc rgb "#555555" title "hold the last sample", \
     table using "horizon_ms":(at("arrival", "hmd", "oracle_judder_rot")) with linespoints pt 6 dt 2 lc rgb "#1a9850" title "oracle: stamped with the true sample times", \
     table using "horizon_ms":(at("arrival", "hmd", "held_judder_rot") / 10) with lines dt 3 lc rgb "#d73027" title "goal at 20 ms: a tenth of holding"

set key bottom right
set title "Controller position: render judder at 90 Hz"
set ylabel "RMS of the per-frame motion error (mm)"
plot table using "horizon_ms":(at("arrival", "left", "judder_pos")) with linespoints pt 7 lw 2 lc rgb "#1f78b4" title "left, query", \
     table using "horizon_ms":(at("arrival", "left", "held_judder_pos")) with linespoints pt 5 lw 1.5 dt 4 lc rgb "#1f78b4" title "left, hold", \
     table using "horizon_ms":(at("arrival", "left", "oracle_judder_pos")) with linespoints pt 6 dt 2 lc rgb "#1f78b4" title "left, oracle", \
     table using "horizon_ms":(at("arrival", "right", "judder_pos")) with linespoints pt 7 lw 2 lc rgb "#e31a1c" title "right, query", \
     table using "horizon_ms":(at("arrival", "right", "held_judder_pos")) with linespoints pt 5 lw 1.5 dt 4 lc rgb "#e31a1c" title "right, hold", \
     table using "horizon_ms":(at("arrival", "right", "oracle_judder_pos")) with linespoints pt 6 dt 2 lc rgb "#e31a1c" title "right, oracle"
unset multiplot
