# Command-line cases of brix-simulate and brix-replay (and brix-view's files). Variables: CASE,
# REPLAY, SIMULATE, DIR, and VIEW when brix-view is built.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})

include(${CMAKE_CURRENT_LIST_DIR}/expect_run.cmake)

set(capture ${DIR}/demo.cap)

if(CASE STREQUAL "help")
  expect_run(COMMAND ${REPLAY} --help STATUS 0
             EXPECT "Usage: brix-replay" "--fast" "--csv FILE" "--channel-key K" "--hmd-type N"
                    "--salvage" "--log" "Exit status")
  expect_run(COMMAND ${SIMULATE} --help STATUS 0
             EXPECT "Usage: brix-simulate" "--seconds" "--rate" "--mode" "--variant" "--channel"
                    "--jitter-us" "--seed" "--start-us" "--bad-marker-every" "--foreign-key"
                    "--scenario NAME" "head-turns" "--latency-us" "--burst-one-in" "--hmd-type")

elseif(CASE STREQUAL "usage")
  # Each bad command line: exit status 2 and a message naming the fault.
  expect_run(COMMAND ${REPLAY} STATUS 2 EXPECT "no capture given")
  expect_run(COMMAND ${REPLAY} --bogus x.cap STATUS 2 EXPECT "unknown option '--bogus'")
  expect_run(COMMAND ${REPLAY} a.cap b.cap STATUS 2 EXPECT "more than one capture")
  expect_run(COMMAND ${REPLAY} --csv STATUS 2 EXPECT "--csv needs a file name")
  expect_run(COMMAND ${REPLAY} --channel-key 12x a.cap STATUS 2
             EXPECT "--channel-key: not a 32-bit integer: '12x'")
  expect_run(COMMAND ${REPLAY} --channel-key 4294967296 a.cap STATUS 2 EXPECT "not a 32-bit")
  expect_run(COMMAND ${REPLAY} --hmd-type STATUS 2 EXPECT "--hmd-type needs a value")
  expect_run(COMMAND ${SIMULATE} STATUS 2 EXPECT "no output file given")
  expect_run(COMMAND ${SIMULATE} --mode sideways ${DIR}/out.cap STATUS 2 EXPECT "--mode: 'derived' or 'measured'")
  expect_run(COMMAND ${SIMULATE} --variant 5 ${DIR}/out.cap STATUS 2 EXPECT "--variant: not an integer from 2 to 4")
  expect_run(COMMAND ${SIMULATE} --seconds -1 ${DIR}/out.cap STATUS 2 EXPECT "--seconds")
  expect_run(COMMAND ${SIMULATE} --channel 40000 ${DIR}/out.cap STATUS 2 EXPECT "channel field")
  expect_run(COMMAND ${SIMULATE} --rate 60 --jitter-us 9000 ${DIR}/out.cap STATUS 2
             EXPECT "below half the frame period")
  expect_run(COMMAND ${SIMULATE} --rate STATUS 2 EXPECT "--rate needs a value")
  expect_run(COMMAND ${SIMULATE} --scenario dance ${DIR}/out.cap STATUS 2
             EXPECT "--scenario: 'choreography' or 'demo', not 'dance'")
  expect_run(COMMAND ${SIMULATE} --scenario demo --seconds 3 ${DIR}/out.cap STATUS 2
             EXPECT "--seconds is fixed by the demo scenario")
  expect_run(COMMAND ${SIMULATE} --scenario demo --jitter-us 4200 ${DIR}/out.cap STATUS 2
             EXPECT "below a quarter of the demo's frame period")
  if(EXISTS ${DIR}/out.cap)
    message(FATAL_ERROR "a refused command line wrote a file")
  endif()

elseif(CASE STREQUAL "simulate_replay")
  expect_run(COMMAND ${SIMULATE} --seconds 2 ${capture} STATUS 0 EXPECT "120 records")
  expect_run(COMMAND ${REPLAY} --fast --csv ${DIR}/demo.csv ${capture} STATUS 0
             EXPECT "version 1, 120 records"
                    "received 120, decoded 120 \\(measured 0, derived 120\\), dropped 0"
                    "120 \"Java_com_ostrel_bean_JNICore_sendDataToJNI\", 0 \"jByteArrayToByteArrayA5A6\""
                    "clock +the kit's clock is locked \\(stamps: when the kit measured\\); period 16[.]66")
  file(STRINGS ${DIR}/demo.csv rows)
  list(LENGTH rows row_count)
  if(NOT row_count EQUAL 121)
    message(FATAL_ERROR "the CSV has ${row_count} lines, expected a header and 120 rows")
  endif()
  list(GET rows 0 header)
  if(NOT header MATCHES "^record,t_us,outcome,hmd_x,.*,clock_locked,clock_period_ns,clock_skew_ppm,clock_delay_p50_ns,clock_delay_p95_ns,clock_relocks,clock_held_back$")
    message(FATAL_ERROR "unexpected CSV header: ${header}")
  endif()
  # Same options, same bytes.
  expect_run(COMMAND ${SIMULATE} --seconds 2 ${DIR}/again.cap STATUS 0)
  file(SHA256 ${capture} first)
  file(SHA256 ${DIR}/again.cap second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "two simulations with the same options differ")
  endif()

elseif(CASE STREQUAL "values")
  # One rule for values in both tools: '-' as an output is standard output (the summary then
  # goes to standard error), an input named '-' is a file of that name, an empty value is a
  # missing one.
  expect_run(COMMAND ${SIMULATE} --seconds 0.1 ${capture} STATUS 0)
  execute_process(COMMAND ${REPLAY} --fast --csv - ${capture} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^record,t_us," OR out MATCHES "received" OR
     NOT err MATCHES "received 6")
    message(FATAL_ERROR "--csv -: exit ${status}, standard output '${out}', error '${err}'")
  endif()
  expect_run(COMMAND ${REPLAY} --fast - STATUS 1 EXPECT "cannot open -")
  # brix-simulate's options alike, and its reals decimal as everywhere.
  expect_run(COMMAND sh -c "\"$0\" --seconds '' \"$1\"" ${SIMULATE} ${DIR}/out.cap STATUS 2
             EXPECT "--seconds needs a value")
  expect_run(COMMAND ${SIMULATE} --seconds 0x10 ${DIR}/out.cap STATUS 2
             EXPECT "--seconds: not a length")
  if(EXISTS ${DIR}/out.cap)
    message(FATAL_ERROR "a refused command line wrote a file")
  endif()
  foreach(option --csv --truth)
    # (through sh: CMake drops an empty argument)
    expect_run(COMMAND sh -c "\"$0\" \"$1\" '' \"$2\"" ${REPLAY} ${option} ${capture} STATUS 2
               EXPECT "${option} needs a file name")
  endforeach()

elseif(CASE STREQUAL "corrupt")
  file(WRITE ${DIR}/text.cap "this is a text file and no capture at all")
  expect_run(COMMAND ${REPLAY} --fast ${DIR}/text.cap STATUS 1 EXPECT "bad magic at offset 0")
  expect_run(COMMAND ${REPLAY} --fast ${DIR}/missing.cap STATUS 1 EXPECT "cannot open")
  expect_run(COMMAND ${SIMULATE} --seconds 0.05 ${capture} STATUS 0 EXPECT "3 records")
  # Cut inside the second record's reports: 24 + 140 + 12 + 10 bytes.
  execute_process(COMMAND head -c 186 ${capture} OUTPUT_FILE ${DIR}/cut.cap)
  expect_run(COMMAND ${REPLAY} --fast ${DIR}/cut.cap STATUS 1
             EXPECT "truncated record 1 at offset 164" "1 complete records precede it")

elseif(CASE STREQUAL "salvage")
  expect_run(COMMAND ${SIMULATE} --seconds 0.05 ${capture} STATUS 0)
  execute_process(COMMAND head -c 186 ${capture} OUTPUT_FILE ${DIR}/cut.cap)
  expect_run(COMMAND ${REPLAY} --fast --salvage ${DIR}/cut.cap STATUS 0
             EXPECT "replaying the 1 complete records" "received 1, decoded 1")
  # Salvage never accepts a file that is not a capture.
  file(WRITE ${DIR}/text.cap "this is a text file and no capture at all")
  expect_run(COMMAND ${REPLAY} --fast --salvage ${DIR}/text.cap STATUS 1 EXPECT "bad magic")

elseif(CASE STREQUAL "wrong_key")
  expect_run(COMMAND ${SIMULATE} --seconds 1 --foreign-key ${capture} STATUS 0 EXPECT "foreign key")
  expect_run(COMMAND ${REPLAY} --fast ${capture} STATUS 0
             EXPECT "received 60, decoded [0-9]+ .*variant [0-9]+" "do not decipher with this build.s key" "enciphered with another key")

elseif(CASE STREQUAL "foreign_channel")
  expect_run(COMMAND ${SIMULATE} --seconds 1 --channel 7 ${capture} STATUS 0)
  expect_run(COMMAND ${REPLAY} --fast --channel-key 9 ${capture} STATUS 0
             EXPECT "decoded 0 .*channel 60"
                    "60 frames carried another channel than the key set \\(9\\); channels in the capture: 7 \\(60 records\\)")
  expect_run(COMMAND ${REPLAY} --fast --channel-key 7 ${capture} STATUS 0 EXPECT "decoded 60")

elseif(CASE STREQUAL "not_the_input")
  # The CSV never lands on the capture, whatever path names it; the capture stays as it was.
  expect_run(COMMAND ${SIMULATE} --seconds 0.1 ${capture} STATUS 0)
  file(SHA256 ${capture} before)
  file(CREATE_LINK ${capture} ${DIR}/hard.cap)
  file(CREATE_LINK ${capture} ${DIR}/soft.cap SYMBOLIC)
  file(MAKE_DIRECTORY ${DIR}/sub)
  foreach(alias ${capture} ${DIR}/sub/../demo.cap ${DIR}/hard.cap ${DIR}/soft.cap)
    expect_run(COMMAND ${REPLAY} --fast --csv ${alias} ${capture} STATUS 1
               EXPECT "will not write the CSV to .*: it is the capture itself")
    file(SHA256 ${capture} after)
    if(NOT before STREQUAL after)
      message(FATAL_ERROR "--csv ${alias} changed the capture")
    endif()
  endforeach()
  # Nor through standard output, where the summary goes: a shell's '>>' appends to the capture.
  execute_process(COMMAND sh -c "\"$0\" --fast \"$1\" >> \"$2\"" ${REPLAY} ${capture} ${DIR}/hard.cap
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  file(SHA256 ${capture} after)
  if(NOT status EQUAL 1 OR NOT err MATCHES "will not write to standard output" OR
     NOT before STREQUAL after)
    message(FATAL_ERROR "standard output on the capture: exit ${status}, '${err}'")
  endif()
  # Another file is written as before, a device too.
  expect_run(COMMAND ${REPLAY} --fast --csv ${DIR}/demo.csv ${capture} STATUS 0 EXPECT "received 6")
  expect_run(COMMAND ${REPLAY} --fast --csv /dev/null ${capture} STATUS 0 EXPECT "received 6")
  # make replay names the CSV so that no capture's name equals it, a capture named .csv included.
  get_filename_component(root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
  file(WRITE ${DIR}/stub.mk "build:\n")
  foreach(name x.csv x.cap x.replay.csv x)
    execute_process(COMMAND make -n -f ${root}/mk/tools.mk -f ${DIR}/stub.mk replay
                            CAPTURE=${DIR}/${name}
                    OUTPUT_VARIABLE commands RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT commands MATCHES "brix-replay +--csv ([^ ]+) ${DIR}/${name}\n")
      message(FATAL_ERROR "make replay CAPTURE=${name}: ${commands}")
    endif()
    if(CMAKE_MATCH_1 STREQUAL "${DIR}/${name}")
      message(FATAL_ERROR "make replay CAPTURE=${name} writes its CSV over the capture")
    endif()
  endforeach()

elseif(CASE STREQUAL "endless_input")
  # A header that is not a capture's is refused at once, so a device of endless zeros is too.
  expect_run(COMMAND ${REPLAY} --fast /dev/zero STATUS 1 EXPECT "bad magic at offset 0")
  expect_run(COMMAND ${REPLAY} --fast --salvage /dev/zero STATUS 1 EXPECT "bad magic at offset 0")
elseif(CASE STREQUAL "motion_truth")
  # A motion scenario: its capture replays whole, its truth lies beside it with the size the
  # format gives; the choreography gets one too, the demo none; motion options stay theirs.
  expect_run(COMMAND ${SIMULATE} --scenario swings --seconds 2 --mode measured ${DIR}/swings.cap
             STATUS 0 EXPECT "120 records" "swings.truth: the truth, [0-9]+ steps of 1 ms")
  expect_run(COMMAND ${REPLAY} --fast ${DIR}/swings.cap STATUS 0
             EXPECT "received 120, decoded 120 \\(measured 120, derived 0\\), dropped 0")
  file(SIZE ${DIR}/swings.truth truth_size)
  file(READ ${DIR}/swings.truth magic LIMIT 8 HEX)
  if(NOT magic STREQUAL "4252495854525500" OR truth_size LESS 280000)
    message(FATAL_ERROR "swings.truth: magic '${magic}', ${truth_size} bytes")
  endif()
  expect_run(COMMAND ${SIMULATE} --seconds 1 ${DIR}/plain STATUS 0 EXPECT "plain.truth: the truth")
  expect_run(COMMAND ${SIMULATE} --scenario demo ${DIR}/demo-session.cap STATUS 0)
  if(EXISTS ${DIR}/demo-session.truth)
    message(FATAL_ERROR "the demo's session has no truth file")
  endif()
  expect_run(COMMAND ${SIMULATE} --latency-us 100 ${DIR}/out.cap STATUS 2
             EXPECT "--latency-us applies to the motion scenarios only")
  expect_run(COMMAND ${SIMULATE} --scenario walk --jitter-us 3000 --latency-us 1000 ${DIR}/out.cap
             STATUS 2 EXPECT "the jitter must stay within the latency")
  expect_run(COMMAND ${SIMULATE} --scenario demo --hmd-type 1 ${DIR}/out.cap STATUS 2
             EXPECT "--hmd-type is fixed by the demo scenario")
  # Another timeline: lost frames are missing from the capture and its truth alike.
  expect_run(COMMAND ${SIMULATE} --scenario walk --seconds 2 --arrival loss ${DIR}/loss.cap
             STATUS 0 EXPECT "1[01][0-9] records, 2.000 s" "loss.truth: the truth")
  expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/loss.truth ${DIR}/loss.cap STATUS 0
             EXPECT "dropped 0")
  expect_run(COMMAND ${SIMULATE} --arrival stall ${DIR}/out.cap STATUS 2
             EXPECT "--arrival applies to the motion scenarios only")
  expect_run(COMMAND ${SIMULATE} --scenario walk --arrival late ${DIR}/out.cap STATUS 2
             EXPECT "--arrival: steady, stall, skew, rates, pause, loss, tail or stall-loss, not 'late'")
  expect_run(COMMAND ${SIMULATE} --scenario walk --skew-ppm 1500 ${DIR}/out.cap STATUS 2
             EXPECT "--skew-ppm: not a skew from -1000 to 1000 ppm")
  if(EXISTS ${DIR}/out.cap)
    message(FATAL_ERROR "a refused command line wrote a file")
  endif()

elseif(CASE STREQUAL "replay_truth")
  # brix-replay --truth: the table of both views and the goals; the CSV of the table; a truth
  # that is no truth file or not the capture's is refused with status 1, a bad list with 2.
  expect_run(COMMAND ${REPLAY} --help STATUS 0 EXPECT "--truth FILE" "--horizons LIST" "--truth-csv FILE")
  expect_run(COMMAND ${SIMULATE} --scenario throws --seconds 3 ${DIR}/throws.cap STATUS 0)
  expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/throws.truth --horizons 0,5,20
                     --truth-csv ${DIR}/table.csv ${DIR}/throws.cap STATUS 0
             EXPECT "truth +error against the truth at the time asked"
                    "  sample +error against the truth at the newest frame's sample time"
                    "  hmd +20 +180 [|]" "goals +met: head orientation at 20 ms"
                    "stamps +error against the truth's sample time" "  locked +[0-9]+ [|]"
                    "judder +render frames at 90 Hz" "  oracle +error against the truth"
                    "met: right position at 20 ms")
  file(STRINGS ${DIR}/table.csv rows)
  list(LENGTH rows row_count)
  if(NOT row_count EQUAL 25)
    message(FATAL_ERROR "table.csv has ${row_count} lines, expected a header and 2 x 4 x 3 rows")
  endif()
  list(GET rows 1 first)
  if(NOT first MATCHES "^arrival,hmd,0,180,")
    message(FATAL_ERROR "unexpected first row of table.csv: ${first}")
  endif()
  # Neither table lands on the truth file it reads.
  file(SHA256 ${DIR}/throws.truth before)
  foreach(option --truth-csv --csv)
    expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/throws.truth ${option} ${DIR}/throws.truth
                       ${DIR}/throws.cap STATUS 1
               EXPECT "will not write the CSV to .*: it is the truth file")
  endforeach()
  file(SHA256 ${DIR}/throws.truth after)
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "a CSV was written over the truth file")
  endif()
  file(WRITE ${DIR}/text.truth "this is no truth file")
  expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/text.truth ${DIR}/throws.cap STATUS 1
             EXPECT "text.truth: not a truth file")
  expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/missing.truth ${DIR}/throws.cap STATUS 1
             EXPECT "cannot open")
  expect_run(COMMAND ${SIMULATE} --scenario throws --seconds 2 ${DIR}/short.cap STATUS 0)
  expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/short.truth ${DIR}/throws.cap STATUS 1
             EXPECT "the truth describes 120 records, the capture holds 180")
  expect_run(COMMAND ${REPLAY} --horizons 0,20 ${DIR}/throws.cap STATUS 2
             EXPECT "--horizons needs --truth")
  # A list of decimal milliseconds, each once: no hex ("0x10" is not 16 ms), no repeats.
  foreach(list 0,-5 0x10 0,0x1p4 20,inf " 5" 0,20,0 20,20.0 0,0.0001)
    expect_run(COMMAND ${REPLAY} --truth ${DIR}/throws.truth --horizons ${list} ${DIR}/throws.cap
               STATUS 2 EXPECT "--horizons: not a list")
  endforeach()
  # A truth of another session with the same timing, or of a shorter one: refused before any
  # output is opened, so the files named stay as they were and none appears.
  expect_run(COMMAND ${SIMULATE} --scenario swings --seconds 3 ${DIR}/swings.cap STATUS 0)
  file(WRITE ${DIR}/keep.csv "kept")
  foreach(wrong swings short)
    expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/${wrong}.truth --csv ${DIR}/keep.csv
                       --truth-csv ${DIR}/new-table.csv ${DIR}/throws.cap STATUS 1
               EXPECT "${wrong}.truth: ")
  endforeach()
  expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/swings.truth ${DIR}/throws.cap STATUS 1
             EXPECT "record [0-9]+: its head is [0-9.]+ mm and [0-9.]+ degrees from the truth")
  file(READ ${DIR}/keep.csv kept)
  if(NOT kept STREQUAL "kept" OR EXISTS ${DIR}/new-table.csv)
    message(FATAL_ERROR "a refused truth changed keep.csv or left new-table.csv")
  endif()
  # Two outputs that are one file.
  expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/throws.truth --csv ${DIR}/keep.csv
                     --truth-csv ${DIR}/keep.csv ${DIR}/throws.cap STATUS 1
             EXPECT "will not write two outputs to the same file")

elseif(CASE STREQUAL "failed_run")
  # A run that fails while writing leaves every file as it was, in each tool: the outputs are
  # all written before the first takes its place.
  expect_run(COMMAND ${SIMULATE} --scenario throws --seconds 1 ${DIR}/base.cap STATUS 0)
  file(WRITE ${DIR}/a.csv "keep")
  expect_run(COMMAND ${REPLAY} --fast --truth ${DIR}/base.truth --csv ${DIR}/a.csv
                     --truth-csv /dev/full ${DIR}/base.cap STATUS 1 EXPECT "writing /dev/full failed")
  if(VIEW)
    file(WRITE ${DIR}/p.html "keep")
    expect_run(COMMAND ${VIEW} --fast -o ${DIR}/p.html --csv /dev/full ${DIR}/base.cap STATUS 1
               EXPECT "writing /dev/full failed")
    file(READ ${DIR}/p.html page)
    if(NOT page STREQUAL "keep")
      message(FATAL_ERROR "a failed brix-view run replaced p.html")
    endif()
  endif()
  file(READ ${DIR}/a.csv kept)
  if(NOT kept STREQUAL "keep")
    message(FATAL_ERROR "a failed brix-replay run replaced a.csv")
  endif()
  # brix-simulate: a truth that cannot be written keeps the old capture too.
  file(WRITE ${DIR}/s.cap "keep")
  file(MAKE_DIRECTORY ${DIR}/s.truth)
  expect_run(COMMAND ${SIMULATE} ${DIR}/s.cap STATUS 1 EXPECT "cannot write .*s.truth")
  file(READ ${DIR}/s.cap kept)
  if(NOT kept STREQUAL "keep")
    message(FATAL_ERROR "a failed brix-simulate run replaced s.cap")
  endif()
  file(GLOB left ${DIR}/.*)
  if(left)
    message(FATAL_ERROR "a failed run left temporaries: ${left}")
  endif()

elseif(CASE STREQUAL "links_and_devices")
  expect_run(COMMAND ${SIMULATE} --seconds 0.1 ${capture} STATUS 0)
  # A dangling link is written through to its target; the link stays a link.
  file(CREATE_LINK target.csv ${DIR}/dangling.csv SYMBOLIC)
  expect_run(COMMAND ${REPLAY} --fast --csv ${DIR}/dangling.csv ${capture} STATUS 0)
  file(STRINGS ${DIR}/target.csv rows)
  list(LENGTH rows row_count)
  if(NOT row_count EQUAL 7 OR NOT IS_SYMLINK ${DIR}/dangling.csv)
    message(FATAL_ERROR "the dangling link's target holds ${row_count} lines")
  endif()
  file(CREATE_LINK no-such/target.csv ${DIR}/lost.csv SYMBOLIC)
  expect_run(COMMAND ${REPLAY} --fast --csv ${DIR}/lost.csv ${capture} STATUS 1
             EXPECT "cannot write .*lost.csv: No such file or directory")
  # /dev/stdout while standard output goes to a file: the CSV through standard output, the
  # summary to standard error; nothing is lost.
  execute_process(COMMAND sh -c "\"$0\" --fast --csv /dev/stdout \"$1\" > \"$2\""
                          ${REPLAY} ${capture} ${DIR}/out.txt
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  file(STRINGS ${DIR}/out.txt rows)
  list(LENGTH rows row_count)
  if(NOT status EQUAL 0 OR NOT row_count EQUAL 7 OR NOT err MATCHES "received 6")
    message(FATAL_ERROR "--csv /dev/stdout > file: exit ${status}, ${row_count} lines, '${err}'")
  endif()
  expect_run(COMMAND ${REPLAY} --fast --csv /dev/stdout --truth-csv - --truth ${DIR}/demo.truth
                     ${capture} STATUS 1 EXPECT "will not write two outputs to the same file")
  # brix-simulate never writes its truth over its capture, through a link of either kind.
  file(CREATE_LINK out.truth ${DIR}/out.cap SYMBOLIC)
  expect_run(COMMAND ${SIMULATE} ${DIR}/out.cap STATUS 1
             EXPECT "will not write two outputs to the same file")
  file(WRITE ${DIR}/hard.truth "")
  file(CREATE_LINK ${DIR}/hard.truth ${DIR}/hard.cap)
  expect_run(COMMAND ${SIMULATE} ${DIR}/hard.cap STATUS 1
             EXPECT "will not write two outputs to the same file")
  if(EXISTS ${DIR}/out.truth)
    message(FATAL_ERROR "brix-simulate wrote through out.cap")
  endif()
  file(SIZE ${DIR}/hard.cap size)
  if(NOT size EQUAL 0)
    message(FATAL_ERROR "brix-simulate wrote hard.cap")
  endif()

elseif(CASE STREQUAL "limits")
  # Timestamps start at 0: a start the jitter can take below it is refused.
  foreach(scenario choreography demo)
    expect_run(COMMAND ${SIMULATE} --scenario ${scenario} --start-us 0 ${DIR}/out.cap STATUS 2
               EXPECT "would be stamped before 0 us.*--start-us must be at least the jitter")
  endforeach()
  expect_run(COMMAND ${SIMULATE} --seconds 0.1 --start-us 300 ${capture} STATUS 0)
  expect_run(COMMAND ${SIMULATE} --seconds 0.1 --jitter-us 0 --start-us 0 ${DIR}/zero.cap STATUS 0)
  # What brix-simulate writes, the replay reads: one limit.
  expect_run(COMMAND ${SIMULATE} --seconds 3000 --rate 1000 --jitter-us 0 ${DIR}/out.cap STATUS 2
             EXPECT "420000024 bytes: more than the 256 MiB brix-replay and brix-view read")
  if(EXISTS ${DIR}/out.cap)
    message(FATAL_ERROR "a refused command line wrote a file")
  endif()
  # A truth file's header is checked before the rest is read: a device of zeros at once, and
  # the message names the truth.
  expect_run(COMMAND ${REPLAY} --fast --truth /dev/zero ${capture} STATUS 1
             EXPECT "/dev/zero: not a truth file")

else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
