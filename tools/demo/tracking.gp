# The demo's picture (docs/demo.md): gnuplot -e "dir='build/demo'" tools/demo/tracking.gp
#
# From the host's files: demo.csv (what the render thread read at 90 Hz, the predicted
# controller poses among them), frames.csv (each pair handed in and its outcome), events.csv
# (channel key, home callbacks), prediction.csv (each poll's prediction error, as the summary
# measures it); and from replay.csv (brix-replay --fast of the recording) the
# controllers' reported poses and holds, which an app never reads directly.
if (!exists("dir")) dir = "build/demo"
polls = dir."/demo.csv"
frames = dir."/frames.csv"
events = dir."/events.csv"
errors = dir."/prediction.csv"
replay = dir."/replay.csv"

set terminal pngcairo size 1800,2500 font "DejaVu Sans,11" linewidth 1.3
set output dir."/tracking.png"
set datafile separator comma
set datafile columnheaders
set grid lc rgb "#dddddd"
# Every key sits under its panel, below the axis label, where it covers nothing.
set key below center horizontal nobox
set style fill transparent solid 0.18 noborder
# Each side one hue: what the kit reported dark, what the app read (predicted) light.
leftReported = "#08519c"
leftPredicted = "#6baed6"
rightReported = "#a50f15"
rightPredicted = "#fc9272"
# Shaded spans behind the curves: grip, hold, loss of tracking, home held.
shade = "behind fillstyle transparent solid 0.25 noborder"

# The moments and spans to mark. stats stops a script when nothing matches and obeys the plot
# ranges, so each one is counted first, and all are taken here, before any range is set.
homeT = -1
homeValue = 0
stats events using (strcol("event") eq "home_callback" ? 1 : 0) nooutput
if (STATS_sum > 0) {
    stats events using (strcol("event") eq "home_callback" ? column("t_s") : 1/0) nooutput
    homeT = STATS_min
    stats events using (strcol("event") eq "home_callback" && column("t_s") == homeT ? column("value") : 1/0) nooutput
    homeValue = STATS_min
}
keyT = -1
stats events using (strcol("event") eq "channel_key" ? 1 : 0) nooutput
if (STATS_sum > 0) {
    stats events using (strcol("event") eq "channel_key" ? column("t_s") : 1/0) nooutput
    keyT = STATS_min
}
# The left hold and the grip before it, from the replay's reported frames.
holdFrom = -1; holdTo = -1; releaseSpeed = 0
stats replay using (column("hold_left") == 1 ? 1 : 0) nooutput
if (STATS_sum > 0) {
    stats replay using (column("hold_left") == 1 ? column("t_us") / 1e6 : 1/0) nooutput
    holdFrom = STATS_min; holdTo = STATS_max
    stats replay using (column("hold_left") == 1 ? sqrt(column("left_vx")**2 + column("left_vy")**2 + column("left_vz")**2) : 1/0) nooutput
    releaseSpeed = STATS_max
}
gripFrom = -1; gripTo = -1
stats replay using ((int(column("left_buttons")) & 2) != 0 ? 1 : 0) nooutput
if (STATS_sum > 0) {
    stats replay using ((int(column("left_buttons")) & 2) != 0 ? column("t_us") / 1e6 : 1/0) nooutput
    gripFrom = STATS_min; gripTo = STATS_max
}
# The loss of tracking of the right controller (status bits 0 and 1 not both set).
lostFrom = -1; lostTo = -1
stats replay using ((int(column("right_status")) & 3) != 3 ? 1 : 0) nooutput
if (STATS_sum > 0) {
    stats replay using ((int(column("right_status")) & 3) != 3 ? column("t_us") / 1e6 : 1/0) nooutput
    lostFrom = STATS_min; lostTo = STATS_max
}
# The right home button held alone, as the render thread read it.
homeFrom = -1; homeTo = -1
stats polls using (column("right_buttons") == 8 ? 1 : 0) nooutput
if (STATS_sum > 0) {
    stats polls using (column("right_buttons") == 8 ? column("t_s") : 1/0) nooutput
    homeFrom = STATS_min; homeTo = STATS_max
}
# The run ends with the render thread's poll after the last pair.
stats frames using (column("t_s")) nooutput
tEnd = STATS_max
stats polls using (column("t_s")) nooutput
tEnd = STATS_max > tEnd ? STATS_max : tEnd
# The largest prediction error of each controller and its moment (the summary's max).
maxLeft = -1; maxLeftT = 0; maxRight = -1; maxRightT = 0
stats errors using (strcol("left_mm") ne "" ? 1 : 0) nooutput
if (STATS_sum > 0) {
    stats errors using "left_mm" nooutput
    maxLeft = STATS_max
    stats errors using (column("left_mm") == maxLeft ? column("t_s") : 1/0) nooutput
    maxLeftT = STATS_min
}
stats errors using (strcol("right_mm") ne "" ? 1 : 0) nooutput
if (STATS_sum > 0) {
    stats errors using "right_mm" nooutput
    maxRight = STATS_max
    stats errors using (column("right_mm") == maxRight ? column("t_s") : 1/0) nooutput
    maxRightT = STATS_min
}
# Zoom windows fall back to the whole run when their moment is missing.
zoom(at, before, after, edge) = at >= 0 ? (edge ? at + after : at - before) : (edge ? tEnd : 0)

t(us) = us / 1e6
set multiplot layout 5,2 title "libBrixCore demo: the scripted session as the app saw it (90 Hz render polls) and as the kit reported it" font ",15"

# ---- 1: the head's path from above ----
set title "Head: the walk and the turn, seen from above (arrows: the way the head faces, every 0.5 s)"
set xlabel "x (m)"
set ylabel "z (m)   (up the page: -z)"
set yrange [*:*] reverse
set size ratio -1
set cblabel "time (s)"
set palette defined (0 "#2166ac", 0.5 "#1a9850", 1 "#d73027")
plot polls using "hmd_x":"hmd_z":"t_s" with lines lw 3 lc palette title "head position (published)", \
     polls every 45 using "hmd_x":"hmd_z":(-0.25 * sin(column("hmd_yaw_deg") * pi / 180)):(-0.25 * cos(column("hmd_yaw_deg") * pi / 180)) \
       with vectors head filled size 0.05,20 lc rgb "#444444" title "heading", \
     polls every ::0::0 using "hmd_x":"hmd_z" with points pt 7 ps 2 lc rgb "#2166ac" title "start", \
     polls every ::0::0 using "hmd_x":"hmd_z":("start") with labels right offset -1.5,0 notitle
set size noratio
set yrange [*:*] noreverse
unset colorbox
unset cblabel

# ---- 2: both controllers over the whole run ----
set title "Controllers over the whole run: x as reported (dots, 60 Hz) and as the app read it, predicted (line, 90 Hz)"
set xlabel "time (s)"
set ylabel "x (m)"
set xrange [0:tEnd]
set yrange [*:*]
if (holdFrom >= 0) {
    set object 1 rect from holdFrom, graph 0 to holdTo + 0.02, graph 1 fc rgb "#ff7f00" @shade
    set label 1 "throw" at holdFrom, graph 0.95 right offset -0.5,0
}
if (lostFrom >= 0) {
    set object 2 rect from lostFrom, graph 0 to lostTo + 0.0167, graph 1 fc rgb "#999999" @shade
    set label 2 "right lost" at lostTo, graph 0.95 left offset 1,0
}
plot replay using (t(column("t_us"))):"left_x" with points pt 7 ps 0.5 lc rgb leftReported title "left, reported", \
     polls using "t_s":"left_x" with lines lw 1.5 lc rgb leftPredicted title "left, predicted", \
     replay using (t(column("t_us"))):"right_x" with points pt 7 ps 0.5 lc rgb rightReported title "right, reported", \
     polls using "t_s":"right_x" with lines lw 1.5 lc rgb rightPredicted title "right, predicted"
unset object 1
unset object 2
unset label 1
unset label 2

# ---- 3: the throw, close up ----
set title "The throw: left controller x, reported (steps) against predicted (what the app read)"
set xrange [zoom(holdFrom, 0.25, 0.15, 0) : zoom(holdFrom, 0.25, 0.15, 1)]
set ylabel "x (m)"
if (holdFrom >= 0) {
    set object 1 rect from gripFrom, graph 0 to holdFrom, graph 1 fc rgb "#a6cee3" @shade
    set object 2 rect from holdFrom, graph 0 to holdTo + 0.0167, graph 1 fc rgb "#ff7f00" @shade
    set label 1 "grip held" at holdFrom, graph 0.08 right offset -1,0
    set label 2 "grip released:\nhold" at holdFrom, graph 0.6 left offset 1,0
}
plot replay using (t(column("t_us"))):"left_x" with steps lw 2 lc rgb "#555555" title "reported (held until the next frame)", \
     replay using (t(column("t_us"))):"left_x" with points pt 7 ps 0.8 lc rgb "#555555" notitle, \
     polls using "t_s":"left_x" with linespoints pt 6 ps 0.8 lc rgb "#1f78b4" title "predicted, read at 90 Hz"
unset object 1
unset object 2
unset label 1
unset label 2

# ---- 4: the release velocity during the hold ----
set title "Release velocity: zero outside the hold, the captured throw during it (derived mode)"
set xrange [zoom(holdFrom, 0.12, 0.15, 0) : zoom(holdFrom, 0.12, 0.15, 1)]
set ylabel "velocity (m/s)"
if (holdFrom >= 0) {
    set object 1 rect from holdFrom, graph 0 to holdTo + 0.0167, graph 1 fc rgb "#ff7f00" @shade
    set label 1 "hold" at holdFrom, graph 0.96 left offset 1,0
}
# Its key takes two rows: a little room keeps it off the axis label.
set key height 1.5
set label 2 sprintf("release speed %.2f m/s:\nthe last step's rate x 1.25\n\nvz keeps the report's z sign:\nopposite to the z movement", releaseSpeed) at graph 0.7, graph 0.5 left
plot replay using (t(column("t_us"))):"left_vx" with steps lw 2 lc rgb "#1f78b4" title "vx reported", \
     replay using (t(column("t_us"))):"left_vy" with steps lw 2 lc rgb "#33a02c" title "vy reported", \
     replay using (t(column("t_us"))):"left_vz" with steps lw 2 lc rgb "#6a3d9a" title "vz reported", \
     polls using "t_s":"left_vx" with points pt 7 ps 1.2 lc rgb "#1f78b4" title "vx read by the app", \
     polls using "t_s":"left_vy" with points pt 7 ps 1.2 lc rgb "#33a02c" title "vy read by the app", \
     polls using "t_s":"left_vz" with points pt 7 ps 1.2 lc rgb "#6a3d9a" title "vz read by the app"
set key height 0
unset object 1
unset label 1
unset label 2

# ---- 5: prediction and the loss of tracking ----
set title "Right controller y: prediction while tracked, frozen while tracking is lost"
set xrange [zoom(lostFrom, 0.4, 0, 0) : zoom(lostTo, 0, 0.4, 1)]
set ylabel "y (m)"
if (lostFrom >= 0) {
    set object 1 rect from lostFrom, graph 0 to lostTo + 0.0167, graph 1 fc rgb "#999999" @shade
    set label 1 "not tracked (status 0)" at lostFrom, graph 0.92 left offset 1,0
}
plot replay using (t(column("t_us"))):"right_y" with steps lw 2 lc rgb "#555555" title "reported", \
     polls using "t_s":"right_y" with linespoints pt 6 ps 0.8 lc rgb "#e31a1c" title "predicted, read at 90 Hz"
unset object 1
unset label 1

# ---- 6: touchpad swipes, the home press and the callback ----
set title "Right controller: touchpad swipes, the home press and the library's vrHomeCallBack"
set xrange [(lostTo >= 0 ? lostTo + 0.1 : 0) : tEnd]
set yrange [-1.1:1.35]
set ylabel "touchpad axis"
if (homeFrom >= 0) {
    set object 1 rect from homeFrom, graph 0 to homeTo, graph 1 fc rgb "#fdbf6f" @shade
    set label 3 "home held" at homeFrom, graph 0.08 left offset 1,0
}
if (homeT >= 0) {
    set arrow 1 from homeT, graph 0 to homeT, graph 1 nohead lw 3 lc rgb "#d7301f"
    set label 1 sprintf("vrHomeCallBack(%d)\nat %.3f s", homeValue, homeT) at homeT, graph 0.9 left offset 1,0 tc rgb "#d7301f"
} else {
    set label 1 "no home callback" at graph 0.6, graph 0.9 tc rgb "#d7301f"
}
plot polls using "t_s":"right_touch_x" with lines lw 2 lc rgb "#1f78b4" title "x", \
     polls using "t_s":"right_touch_y" with lines lw 2 lc rgb "#33a02c" title "y", \
     polls using "t_s":(column("right_touches") * 1.2) with steps lc rgb "#777777" title "touched (1.2 = yes)"
unset object 1
unset arrow 1
unset label 1
unset label 3
set yrange [*:*]

# ---- 7: head height and heading over time ----
set title "Head: eye height (the steps show) and heading"
set xrange [0:tEnd]
# Room above and below, so that the highest and lowest steps do not run along the frame.
set offsets 0, 0, graph 0.05, graph 0.05
set ylabel "height y (m)"
set y2label "heading (deg, yaw about +y)"
set ytics nomirror
set y2tics
# The heading starts at 0: keep it off the frame.
set y2range [-10:*]
plot polls using "t_s":"hmd_y" with lines lw 2 lc rgb "#1a9850" title "height", \
     polls using "t_s":"hmd_yaw_deg" axes x1y2 with lines lw 2 lc rgb "#762a83" title "heading"
unset y2label
unset y2tics
set offsets 0, 0, 0, 0
set ytics mirror
set y2range [*:*]

# ---- 8: battery levels and the pairs the intake dropped ----
set title "Battery levels as the app read them, and the pairs the intake dropped"
set xrange [0:tEnd]
set yrange [-0.3:4.3]
set ylabel "level (0-3)"
set ytics 0,1,3
if (keyT >= 0) {
    set arrow 1 from keyT, graph 0 to keyT, graph 1 nohead dt 2 lc rgb "#444444"
    set label 1 "channel key set" at keyT, 3.95 left offset 0.5,0
}
plot polls using "t_s":(column("battery_hmd") + 0.06) with steps lw 2 lc rgb "#1a9850" title "hmd", \
     polls using "t_s":(column("battery_left") + 0.02) with steps lw 2 lc rgb "#1f78b4" title "left", \
     polls using "t_s":(column("battery_right") - 0.02) with steps lw 2 lc rgb "#e31a1c" title "right", \
     polls using "t_s":(column("battery_base") - 0.06) with steps lw 2 lc rgb "#ff7f00" title "base station", \
     frames using "t_s":(strcol("outcome") eq "dropped-variant" ? 3.6 : 1/0) with points pt 2 ps 1.5 lc rgb "#000000" title "dropped: another key", \
     frames using "t_s":(strcol("outcome") eq "dropped-channel" ? 3.6 : 1/0) with points pt 1 ps 1.5 lc rgb "#984ea3" title "dropped: another channel"
unset arrow 1
unset label 1
set ytics autofreq
set yrange [*:*]

# ---- 9: the prediction error over the whole run, the summary's max marked ----
set title "Prediction error: the predicted position the app read against the last report (the summary's figures)"
# The largest errors come in the first hundredth of a second: keep them off the frame.
set xrange [-0.2:tEnd]
set logscale y
set ylabel "distance (mm, log scale)"
if (holdFrom >= 0) {
    set object 1 rect from holdFrom, graph 0 to holdTo + 0.0167, graph 1 fc rgb "#ff7f00" @shade
    set label 2 "throw" at holdFrom, graph 0.04 right offset -0.5,0
}
if (lostFrom >= 0) {
    set object 2 rect from lostFrom, graph 0 to lostTo + 0.0167, graph 1 fc rgb "#999999" @shade
    set label 3 "right lost" at lostTo, graph 0.95 left offset 1,0
}
worst = maxLeft >= maxRight ? maxLeft : maxRight
worstT = maxLeft >= maxRight ? maxLeftT : maxRightT
if (worst > 0) {
    set label 1 sprintf("start-up, %.3f s: max %.0f mm (left), %.0f mm (right):\nthe prediction's first take-over measures\nits velocity from the origin", worstT, maxLeft, maxRight) at graph 0.08, graph 0.95 left
    set arrow 1 from graph 0.075, graph 0.95 to first worstT, first worst lw 1.5 lc rgb "#444444"
}
plot errors using "t_s":(column("left_mm") > 0 ? column("left_mm") : 1/0) with points pt 7 ps 0.4 lc rgb "#1f78b4" title "left", \
     errors using "t_s":(column("right_mm") > 0 ? column("right_mm") : 1/0) with points pt 7 ps 0.4 lc rgb "#e31a1c" title "right"
unset logscale y
unset object 1
unset object 2
unset arrow 1
unset label 1
unset label 2
unset label 3

# ---- 10: the start-up, close up ----
set title "Start-up: the controllers' height, reported (steps) against predicted (what the app read)"
set xrange [0:0.25]
set ylabel "y (m)"
set label 1 "the prediction thread's first take-overs race off from the report\nand settle within a few frames" at graph 0.35, graph 0.85 left
# Both controllers start at the same height: the left's reported line is drawn wide under the
# right's.
plot replay using (t(column("t_us"))):"left_y" with steps lw 5 lc rgb leftReported title "left, reported", \
     polls using "t_s":(column("left_connected") == 1 ? column("left_y") : 1/0) with linespoints pt 6 ps 0.8 lc rgb leftPredicted title "left, predicted", \
     replay using (t(column("t_us"))):"right_y" with steps lw 1.5 lc rgb rightReported title "right, reported", \
     polls using "t_s":(column("right_connected") == 1 ? column("right_y") : 1/0) with linespoints pt 6 ps 0.8 lc rgb rightPredicted title "right, predicted"
unset label 1
unset multiplot
