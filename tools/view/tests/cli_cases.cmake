# Command-line cases of brix-view. Variables: CASE, VIEW, SIMULATE, DIR.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../../tests/expect_run.cmake)

# Writes the first KEEP bytes of IN to OUT, or all but the last -KEEP (printf writes the bytes
# back from their \xNN escapes).
function(write_prefix in out keep)
  file(READ ${in} bytes HEX)
  string(LENGTH "${bytes}" digits)
  if(keep LESS 0)
    math(EXPR digits "${digits} + 2 * ${keep}")
  else()
    math(EXPR digits "2 * ${keep}")
  endif()
  string(SUBSTRING "${bytes}" 0 ${digits} bytes)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${bytes}")
  execute_process(COMMAND printf "${escaped}" OUTPUT_FILE ${out})
endfunction()

# Writes IN to OUT with the 8 bytes at OFFSET replaced by HEX16 (16 hex digits).
function(write_patched in out offset hex16)
  file(READ ${in} bytes HEX)
  math(EXPR at "2 * ${offset}")
  math(EXPR after "${at} + 16")
  string(SUBSTRING "${bytes}" 0 ${at} head)
  string(SUBSTRING "${bytes}" ${after} -1 tail)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${head}${hex16}${tail}")
  execute_process(COMMAND printf "${escaped}" OUTPUT_FILE ${out})
endfunction()

# No page, and no leftover of one, after a refused run.
function(expect_no_page)
  file(GLOB pages ${DIR}/*.html ${DIR}/*.partial)
  if(pages)
    message(FATAL_ERROR "a refused run left ${pages}")
  endif()
endfunction()

if(CASE STREQUAL "usage")
  expect_run(COMMAND ${VIEW} --help STATUS 0
             EXPECT "Usage: brix-view" "--output FILE" "--truth FILE" "--fast" "Exit status"
                    "brix-view --live .PORT. .options.")
  expect_run(COMMAND ${VIEW} STATUS 2 EXPECT "no capture given")
  expect_run(COMMAND ${VIEW} --bogus x.cap STATUS 2 EXPECT "unknown option '--bogus'")
  expect_run(COMMAND ${VIEW} a.cap b.cap STATUS 2 EXPECT "more than one capture")
  expect_run(COMMAND ${VIEW} a.cap -o STATUS 2 EXPECT "-o needs a file name")
  expect_run(COMMAND ${VIEW} --truth STATUS 2 EXPECT "--truth needs a file name")
  expect_run(COMMAND ${VIEW} --horizon-ms 250 a.cap STATUS 2
             EXPECT "--horizon-ms: not a number from 0 to 200: .250.")
  expect_run(COMMAND ${VIEW} --channel-key 12x a.cap STATUS 2
             EXPECT "--channel-key: not a 32-bit integer: '12x'")
  # brix-replay's rule for values: an empty one is missing, '-' as an output standard output.
  foreach(option -o --csv --truth)
    # (through sh: CMake drops an empty argument)
    expect_run(COMMAND sh -c "\"$0\" \"$1\" '' a.cap" ${VIEW} ${option} STATUS 2
               EXPECT "${option} needs a file name")
  endforeach()
  expect_run(COMMAND ${SIMULATE} --seconds 0.1 ${DIR}/tiny.cap STATUS 0)
  execute_process(COMMAND ${VIEW} --fast -o - ${DIR}/tiny.cap RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^<!doctype html>" OR NOT err MATCHES "wrote -: 6 records")
    message(FATAL_ERROR "-o -: exit ${status}, error '${err}'")
  endif()

elseif(CASE STREQUAL "bad_captures")
  # Each capture the reader refuses: its message, brix-replay's exit status 1, no page.
  file(WRITE ${DIR}/text.cap "not a capture at all, but long enough for a header\n")
  file(WRITE ${DIR}/empty-file.cap "")
  expect_run(COMMAND ${VIEW} ${DIR}/missing.cap STATUS 1 EXPECT "brix-view: .*missing.cap")
  expect_run(COMMAND ${VIEW} ${DIR}/empty-file.cap STATUS 1 EXPECT "brix-view: .*empty-file.cap: ")
  expect_run(COMMAND ${VIEW} ${DIR}/text.cap STATUS 1 EXPECT "brix-view: .*text.cap: .*offset")
  # A capture cut inside a record: refused, or shown in part with --salvage.
  expect_run(COMMAND ${SIMULATE} --seconds 1 ${DIR}/whole.cap STATUS 0)
  write_prefix(${DIR}/whole.cap ${DIR}/cut.cap -20)
  expect_run(COMMAND ${VIEW} --fast ${DIR}/cut.cap STATUS 1 EXPECT "complete records precede it")
  # Its header alone is a whole capture of no records: nothing to show.
  write_prefix(${DIR}/whole.cap ${DIR}/none.cap 24)
  expect_run(COMMAND ${VIEW} --fast ${DIR}/none.cap STATUS 1 EXPECT "holds no records")
  expect_no_page()
  expect_run(COMMAND ${VIEW} --fast --salvage ${DIR}/cut.cap -o ${DIR}/cut.html STATUS 0
             EXPECT "wrote .*cut.html: [0-9]+ records")
  if(NOT EXISTS ${DIR}/cut.html)
    message(FATAL_ERROR "--salvage wrote no page")
  endif()
  file(REMOVE ${DIR}/cut.html)
  # A truth file that is not one: refused before the replay.
  expect_run(COMMAND ${VIEW} --fast --truth ${DIR}/text.cap ${DIR}/whole.cap STATUS 1
             EXPECT "not a truth file")
  expect_no_page()
  # A truth that is not the capture's: made for more records, or for another session with
  # the same timing (the head elsewhere), as brix-replay refuses them.
  expect_run(COMMAND ${SIMULATE} --seconds 2 ${DIR}/longer.cap STATUS 0)
  expect_run(COMMAND ${SIMULATE} --scenario nods --seconds 1 ${DIR}/nods.cap STATUS 0)
  expect_run(COMMAND ${SIMULATE} --scenario walk --seconds 1 ${DIR}/walk.cap STATUS 0)
  expect_run(COMMAND ${VIEW} --fast --truth ${DIR}/longer.truth ${DIR}/whole.cap STATUS 1
             EXPECT "the truth describes 120 records, the capture holds 60")
  expect_run(COMMAND ${VIEW} --fast --truth ${DIR}/nods.truth ${DIR}/walk.cap STATUS 1
             EXPECT "nods.truth: record [0-9]+: its head is")
  expect_no_page()
  # An output that cannot be written: the CSV named beside it stays as it was.
  file(WRITE ${DIR}/v.csv "kept")
  expect_run(COMMAND ${VIEW} --fast -o ${DIR}/no-such-dir/x.html --csv ${DIR}/v.csv
                     ${DIR}/whole.cap STATUS 1 EXPECT "cannot write")
  file(READ ${DIR}/v.csv kept)
  if(NOT kept STREQUAL "kept")
    message(FATAL_ERROR "a refused page changed its CSV")
  endif()
  expect_no_page()

elseif(CASE STREQUAL "clock_end")
  # Timestamps the format allows at and past 2^63 us: the page is written, with the horizon's
  # answers asked at the clock's end instead of a wrapped time (the sanitizers' build checks).
  expect_run(COMMAND ${SIMULATE} --seconds 0.1 ${DIR}/near.cap STATUS 0)
  file(READ ${DIR}/near.cap bytes HEX)
  set(patched "")
  string(SUBSTRING "${bytes}" 0 48 patched)
  foreach(record RANGE 0 5)
    math(EXPR at "48 + ${record} * 280 + 16")
    string(SUBSTRING "${bytes}" ${at} 264 rest)
    # Little-endian: 2^63 + record, then the last two at the end of the clock.
    if(record LESS 4)
      set(stamp "0${record}00000000000080")
    else()
      set(stamp "ffffffffffffffff")
    endif()
    string(APPEND patched "${stamp}${rest}")
  endforeach()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\x\1" escaped "${patched}")
  execute_process(COMMAND printf "${escaped}" OUTPUT_FILE ${DIR}/end.cap)
  foreach(pace --fast "")
    expect_run(COMMAND ${VIEW} ${pace} -o ${DIR}/end.html ${DIR}/end.cap STATUS 0
               EXPECT "wrote .*end.html: 6 records")
  endforeach()

elseif(CASE STREQUAL "own_inputs")
  # An output that names the capture or the truth file, under any path: refused before the
  # replay, and both inputs stay as they were.
  expect_run(COMMAND ${SIMULATE} --seconds 1 ${DIR}/own.cap STATUS 0)
  file(MAKE_DIRECTORY ${DIR}/sub)
  file(SHA256 ${DIR}/own.cap capture_hash)
  file(SHA256 ${DIR}/own.truth truth_hash)
  foreach(flag IN ITEMS --csv -o)
    set(what page)
    if(flag STREQUAL "--csv")
      set(what CSV)
    endif()
    expect_run(COMMAND ${VIEW} --fast ${flag} ${DIR}/own.cap ${DIR}/own.cap STATUS 1
               EXPECT "brix-view: will not write the ${what} to .*own.cap: it is the capture itself")
    expect_run(COMMAND ${VIEW} --fast ${flag} ${DIR}/sub/../own.cap ${DIR}/own.cap STATUS 1
               EXPECT "it is the capture itself")
    expect_run(COMMAND ${VIEW} --fast --truth ${DIR}/own.truth ${flag} ${DIR}/own.truth
                       ${DIR}/own.cap STATUS 1
               EXPECT "brix-view: will not write the ${what} to .*own.truth: it is the truth file")
  endforeach()
  # The names the page was once written under until done (<output>.partial) are inputs like
  # any other: a capture or a truth file so named is read, never written.
  file(COPY_FILE ${DIR}/own.cap ${DIR}/s.partial)
  file(COPY_FILE ${DIR}/own.truth ${DIR}/tr.partial)
  expect_run(COMMAND ${VIEW} --fast -o ${DIR}/s ${DIR}/s.partial STATUS 0 EXPECT "wrote .*/s: ")
  expect_run(COMMAND ${VIEW} --fast --truth ${DIR}/tr.partial -o ${DIR}/tr ${DIR}/own.cap STATUS 0
             EXPECT "wrote .*/tr: .*with the truth")
  file(SHA256 ${DIR}/s.partial partial_capture)
  file(SHA256 ${DIR}/tr.partial partial_truth)
  if(NOT partial_capture STREQUAL capture_hash OR NOT partial_truth STREQUAL truth_hash)
    message(FATAL_ERROR "a capture or truth named <output>.partial was written")
  endif()
  file(REMOVE ${DIR}/s ${DIR}/tr ${DIR}/s.partial ${DIR}/tr.partial)
  file(SHA256 ${DIR}/own.cap capture_after)
  file(SHA256 ${DIR}/own.truth truth_after)
  if(NOT capture_after STREQUAL capture_hash OR NOT truth_after STREQUAL truth_hash)
    message(FATAL_ERROR "a refused run changed the capture or the truth file")
  endif()
  expect_no_page()

elseif(CASE STREQUAL "live_usage")
  expect_run(COMMAND ${VIEW} --live --help STATUS 0
             EXPECT "Usage: brix-view --live .PORT." "adb reverse tcp:PORT tcp:PORT" "--http-port P"
                    "last 5 minutes")
  expect_run(COMMAND ${VIEW} --live 70000 STATUS 2 EXPECT "not a port from 0 to 65535: '70000'")
  # A port whose page would be on 65536, and one below 0, are refused, not taken.
  expect_run(COMMAND ${VIEW} --live 65535 STATUS 2 EXPECT "65535 \\+ 1, which is no port")
  expect_run(COMMAND ${VIEW} --live -1 STATUS 2 EXPECT "not a port from 0 to 65535: '-1'")
  expect_run(COMMAND ${VIEW} --live --http-port -1 STATUS 2
             EXPECT "--http-port: not a port from 0 to 65535: '-1'")
  expect_run(COMMAND ${VIEW} --live 7390 --http-port 7390 STATUS 2
             EXPECT "the page's port and the stream's port are the same")
  expect_run(COMMAND ${VIEW} --live --http-port x STATUS 2
             EXPECT "--http-port: not a port from 0 to 65535: 'x'")
  expect_run(COMMAND ${VIEW} --live 0 1 STATUS 2 EXPECT "more than one port given")
  expect_run(COMMAND ${VIEW} --live --bogus STATUS 2 EXPECT "unknown option '--bogus'")
  expect_run(COMMAND ${VIEW} --live --horizon-ms 250 STATUS 2
             EXPECT "--horizon-ms: not a number from 0 to 200: '250'")
  foreach(seconds IN ITEMS 0 301 1.5)
    expect_run(COMMAND ${VIEW} --live --keep-seconds ${seconds} STATUS 2
               EXPECT "--keep-seconds: not a whole number from 1 to 300: '${seconds}'")
  endforeach()

elseif(CASE STREQUAL "live_decode")
  # The decoder of one stream, fed from a file as from a socket: one line per event.
  function(expect_decoded input)
    execute_process(COMMAND ${VIEW} --live-decode --name test INPUT_FILE ${input}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the decoder of ${input} exited with ${status}: ${err}")
    endif()
    string(REGEX MATCHALL "(^|\n)R [0-9]+ " records "${out}")
    list(LENGTH records count)
    foreach(pattern IN LISTS ARGN)
      if(pattern MATCHES "^RECORDS=(.*)$")
        if(NOT count EQUAL CMAKE_MATCH_1)
          message(FATAL_ERROR "${input}: ${count} records decoded, expected ${CMAKE_MATCH_1}")
        endif()
      elseif(NOT out MATCHES "${pattern}")
        message(FATAL_ERROR "${input}: the decoder's lines lack '${pattern}':\n${out}")
      endif()
    endforeach()
  endfunction()
  expect_run(COMMAND ${SIMULATE} --seconds 1 ${DIR}/whole.cap STATUS 0)
  write_prefix(${DIR}/whole.cap ${DIR}/cut.cap -20)
  file(WRITE ${DIR}/text.cap "not a capture at all, but long enough for a header\n")
  file(WRITE ${DIR}/empty.cap "")
  expect_decoded(${DIR}/whole.cap RECORDS=60 "^B {\"startMicros\":[0-9]+}\n"
                 "\"row\":.0,1," "\"horizon\":.20000,"
                 "E {\"how\":\"ended\",\"message\":\"the stream ended after 60 records\""
                 "\"summary\":\"capture     test: version 1, 60 records")
  expect_decoded(${DIR}/cut.cap RECORDS=59
                 "E {\"how\":\"broken\",\"message\":\"the stream ended inside record 59 at offset 8284")
  # Records 31 and 41 stamped far from their neighbours (2^64 - 1 and 0 microseconds; a record is
  # 140 bytes after the 24-byte header): left out, each with a notice, the rest decoded.
  write_patched(${DIR}/whole.cap ${DIR}/far1.cap 4224 ffffffffffffffff)
  write_patched(${DIR}/far1.cap ${DIR}/far.cap 5624 0000000000000000)
  expect_decoded(${DIR}/far.cap RECORDS=58
                 "N left-out record 31: its time jumps -[0-9.]+ s from the record before"
                 "N left-out 1 record left out before record 32"
                 "N left-out record 41: its time jumps -[0-9.]+ s"
                 "the stream ended after 58 records")
  expect_decoded(${DIR}/text.cap RECORDS=0 "^E {\"how\":\"refused\",\"message\":\"not a capture: bad magic")
  expect_decoded(${DIR}/empty.cap RECORDS=0
                 "^E {\"how\":\"refused\",\"message\":\"the stream ended after 0 bytes, inside the capture's 24-byte header")

else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
