#!/usr/bin/env bash
# Runs the benchmarks of ADDRIBOX on demand (never part of ctest): installs
# what they need (tmux and GNU screen, to compare with), builds Release into
# build-bench/, runs everything and prints each figure with its peers, the
# ratios between them (all measured in this run) and whether each bar is
# met. Takes about eleven minutes. Exit status 1 when a bar is not met.
#
#   scripts/bench.sh                       # the whole suite
#   scripts/bench.sh --runs 3 --idle-seconds 10 --parts popup,idle
#
# Options go to build-bench/bench/terminal_bench (see bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench >&2
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DADDRIBOX_BENCH=ON \
      -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target addribox addribox-cards line_writer pty_relay echo_raw terminal_bench key_table_bench cards_bench shadow_bench >&2

# The raw figures stay in build-bench/figures.txt after the run.
figures=build-bench/figures.txt
micro=$(mktemp)
trap 'rm -f "$micro"' EXIT

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "ADDRIBOX benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: ${cpu:-unknown CPU}, $(nproc) CPUs, $(uname -sr), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "peers: $(tmux -V 2>/dev/null || echo 'no tmux'), $(screen -v 2>/dev/null | sed 's/ (.*//' || echo 'no screen')"
echo

echo "the micro-benchmarks..." >&2
build-bench/bench/key_table_bench --benchmark_color=false >"$micro" 2>&1
status=0
build-bench/bench/terminal_bench "$@" >"$figures" || status=$?
echo "the shadow alone..." >&2
build-bench/bench/shadow_bench >>"$figures" || status=$?

awk '
  $1 == "figure" { value[$2] = $3; have[$2] = 1 }
  $1 == "detail" {
    line = $3; for (i = 4; i <= NF; ++i) line = line ", " $i; detail[$2] = line
    runs[$2] = NF - 2; for (i = 3; i <= NF; ++i) run[$2, i - 2] = $i
  }
  # The best over the rounds of (time of b) / (time of a) within a round:
  # each round ran every configuration once, one after another, so a slower
  # stretch of the machine touches both sides of each ratio alike.
  function paired(shape, a, b,   ka, kb, n, i, r, best) {
    ka = "throughput." shape "." a ".runs_s"; kb = "throughput." shape "." b ".runs_s"; n = runs[ka]
    if (n == 0 || runs[kb] != n) return -1
    best = 0
    for (i = 1; i <= n; ++i) { r = run[kb, i] / run[ka, i]; if (r > best) best = r }
    return best
  }
  function verdict(ok) { if (ok) { ++met; return "met" } ++missed; return "NOT MET" }
  function bar(text, ok) { printf "   %-62s %s\n", text, verdict(ok) }
  function missing(name) { if (!(name in have)) { printf "   (%s was not measured)\n", name; return 1 } return 0 }
  END {
    print ""
    mb = value["throughput.megabytes"]
    printf "1. Pass-through: a program writes %d MB of one shape to its terminal (best of the rounds)\n", mb
    split("straight addribox relay tmux screen", configs, " ")
    label["straight"] = "straight"; label["addribox"] = "ADDRIBOX"; label["relay"] = "relay"
    label["tmux"] = "tmux"; label["screen"] = "screen"
    split("lines long200 long2000 colour redraw random", shapes, " ")
    slabel["lines"] = "64-byte lines"; slabel["long200"] = "200-character lines"
    slabel["long2000"] = "2,000-character lines"; slabel["colour"] = "colour every 4 characters"
    slabel["redraw"] = "full-screen redraws"; slabel["random"] = "random bytes"
    printf "   %-26s", "seconds (MB/s)"
    for (i = 1; i <= 5; ++i) printf " %15s", label[configs[i]]
    print ""
    for (k = 1; k <= 6; ++k) {
      sh = shapes[k]
      if (!(("throughput." sh ".addribox.seconds") in have)) continue
      printf "   %-26s", slabel[sh]
      for (i = 1; i <= 5; ++i) {
        key = "throughput." sh "." configs[i]
        if ((key ".seconds") in have) printf " %7.3f (%5.1f)", value[key ".seconds"], value[key ".mb_per_s"]
        else printf " %15s", "-"
      }
      print ""
    }
    print "   ratios of the best times (in brackets: the best of the ratios within a round)"
    for (k = 1; k <= 6; ++k) {
      sh = shapes[k]; a = value["throughput." sh ".addribox.seconds"]
      if (!(("throughput." sh ".addribox.seconds") in have)) continue
      line = sprintf("%s, ADDRIBOX speed against", slabel[sh])
      for (i = 1; i <= 5; ++i) {
        c = configs[i]; key = "throughput." sh "." c ".seconds"
        if (c == "addribox" || !(key in have)) continue
        line = line sprintf(" %s %.2f (%.2f)", c, value[key] / a, paired(sh, "addribox", c))
      }
      printf "   %s\n", line
      if (("throughput." sh ".straight.seconds") in have) {
        r = value["throughput." sh ".straight.seconds"] / a
        bar(sprintf("  %s: ADDRIBOX at %.2f of straight (bar: 0.9)", sh, r), r >= 0.9)
      }
      if (("throughput." sh ".relay.seconds") in have) {
        r = value["throughput." sh ".relay.seconds"] / a
        bar(sprintf("  %s: ADDRIBOX at %.2f of the relay (bar: 1)", sh, r), r >= 1)
      }
      if ((("throughput." sh ".pair.seconds") in have) && (("throughput." sh ".straight.seconds") in have)) {
        r = value["throughput." sh ".straight.seconds"] / value["throughput." sh ".pair.seconds"]
        printf "     two straight terminals flooded at once: through at %.2f (%.2f) of one alone\n", r, paired(sh, "pair", "straight")
      }
    }
    print ""

    print "1a. The shadow alone: each shape appended 4 kB at a time, no pseudo-terminal (best of 3)"
    if (!missing("shadow.lines.mb_per_s")) {
      for (k = 1; k <= 6; ++k) {
        sh = shapes[k]; key = "throughput." sh ".straight.mb_per_s"
        line = sprintf("   %-26s %7.0f MB/s, %6d kB of 64 MB parsed", slabel[sh], value["shadow." sh ".mb_per_s"], value["shadow." sh ".parsed_kb"])
        if (key in have) line = line sprintf(", %.1f times the pace of the straight flood", value["shadow." sh ".mb_per_s"] / value[key])
        print line
      }
    }
    print ""

    print "1b. Keystroke echo: one byte in, its echo out, through a program in raw mode (median)"
    if (!missing("echo.addribox.us")) {
      line = ""
      for (i = 1; i <= 5; ++i) {
        key = "echo." configs[i] ".us"
        if (key in have) line = line sprintf("   %s %.0f us", label[configs[i]], value[key])
      }
      print line
      if (!missing("echo.screen.us"))
        bar(sprintf("ADDRIBOX %.0f us against screen %.0f us (bar: no slower)", value["echo.addribox.us"], value["echo.screen.us"]), value["echo.addribox.us"] <= value["echo.screen.us"])
    }
    print ""

    print "2. Pop-up: Alt+T to the last byte of the list, 799 names, less the tone"
    if (!missing("popup.ms")) {
      printf "   median %.2f ms (fastest %.2f, slowest %.2f; runs: %s ms)\n", value["popup.ms"], value["popup.min_ms"], value["popup.max_ms"], detail["popup.runs_ms"]
      printf "   Alt+T to the bell %.2f ms, the tone (%.1f ms) taken out, then the list %.2f ms; %d bytes drawn\n", value["popup.before_tone_ms"], value["popup.tone_ms"], value["popup.after_tone_ms"], value["popup.bytes"]
      bar("median under 10 ms", value["popup.ms"] < 10)
    }
    print ""

    print "3. A keystroke in the list (Down and Up within the page)"
    if (!missing("keystroke.bytes")) {
      printf "   %d bytes (at most %d); %.3f ms to the last byte (slowest %.3f ms)\n", value["keystroke.bytes"], value["keystroke.max_bytes"], value["keystroke.ms"], value["keystroke.max_ms"]
      bar("every keystroke under 400 bytes (the two changed rows)", value["keystroke.max_bytes"] < 400)
      bar("median under 1 ms", value["keystroke.ms"] < 1)
    }
    print ""

    s = value["idle.seconds"]
    printf "4. Idle: %d s with nothing typed (CPU on the scheduler clock and in ticks; wake-ups)\n", s
    split("asleep field field_locks tmux screen", idles, " ")
    ilabel["asleep"] = "ADDRIBOX asleep"; ilabel["field"] = "ADDRIBOX, a field waits (lock states unknown)"
    ilabel["field_locks"] = "ADDRIBOX, a field waits (lock states known)"
    ilabel["tmux"] = "tmux server and client"; ilabel["screen"] = "GNU screen server and client"
    for (i = 1; i <= 5; ++i) {
      k = idles[i]
      if (!(("idle." k ".wakeups") in have)) continue
      w = value["idle." k ".wakeups"]
      printf "   %-46s %7.2f ms %5d ms %6d wake-ups (%.2f/s)\n", ilabel[k], value["idle." k ".cpu_ms"], value["idle." k ".tick_cpu_ms"], w, w / s
    }
    if (!missing("idle.asleep.wakeups"))
      bar("asleep: no CPU time, 0 wake-ups", value["idle.asleep.wakeups"] == 0 && value["idle.asleep.tick_cpu_ms"] == 0)
    if (!missing("idle.field.wakeups"))
      bar("field, lock states unknown: 0 wake-ups", value["idle.field.wakeups"] == 0)
    if (!missing("idle.field_locks.wakeups"))
      bar("field, lock states known: at most 20 wake-ups a second", value["idle.field_locks.wakeups"] <= 20 * s)
    print ""

    print "5. Memory: resident set size (VmRSS)"
    split("addribox tmux screen", peers, " ")
    mlabel["addribox"] = "ADDRIBOX asleep"; mlabel["tmux"] = "tmux server + client"; mlabel["screen"] = "GNU screen server + client"
    for (i = 1; i <= 3; ++i) {
      k = peers[i]
      if (!(("rss." k ".fresh_kb") in have)) continue
      printf "   %-30s %7d kB at the start %7d kB after the floods\n", mlabel[k], value["rss." k ".fresh_kb"], value["rss." k ".after_kb"]
    }
    if (!missing("rss.addribox.fresh_kb") && !missing("rss.tmux.fresh_kb")) {
      bar(sprintf("at the start %.2f of tmux (bar: below 1)", value["rss.addribox.fresh_kb"] / value["rss.tmux.fresh_kb"]), value["rss.addribox.fresh_kb"] < value["rss.tmux.fresh_kb"])
      bar(sprintf("after the floods %.2f of tmux (bar: below 1)", value["rss.addribox.after_kb"] / value["rss.tmux.after_kb"]), value["rss.addribox.after_kb"] < value["rss.tmux.after_kb"])
    }
    printf "Bars met: %d of %d\n", met, met + missed
    exit (missed > 0)
  }
' "$figures" || status=1
echo
echo "6. The key table (Google Benchmark; no bar, for regressions)"
sed 's/^/   /' "$micro"

echo "the cards..." >&2
cards=$(mktemp)
build-bench/bench/cards_bench --benchmark_format=csv 2>/dev/null >"$cards" || status=1
echo
echo "7. addribox-cards on 799 contacts, the command's start included (wall time, mean)"
awk -F, '
  NR > 1 { gsub(/"/, "", $1); gsub(/"/, "", $8); if ($9 == "true") failed[$1] = $10; else { ms[$1] = $3; label[$1 "/label"] = $8 } }
  END {
    split("ExportVCard ExportCsv ImportVCard ImportCsv AbookReadsTheCards VobjectReadsTheCards SyncUnchanged SyncTenChangedOnEachSide", order, " ")
    label["ExportVCard"] = "export, vCard 4.0"; label["ExportCsv"] = "export, CSV"
    label["ImportVCard"] = "import of those cards into an empty home"
    label["ImportCsv"] = "import of that CSV into an empty home"
    label["AbookReadsTheCards"] = "abook --convert of the same cards"
    label["VobjectReadsTheCards"] = "python3-vobject parsing the same cards"
    label["SyncUnchanged"] = "sync with a vdir of 799 cards, none changed"
    label["SyncTenChangedOnEachSide"] = "that sync with 10 changed on each side"
    for (i = 1; i <= 8; ++i) {
      if (order[i] in ms) printf "   %-44s %8.2f ms\n", label[order[i]], ms[order[i]]
      else if (order[i] in failed) printf "   %-44s   failed: %s\n", label[order[i]], failed[order[i]]
    }
    if ("SyncOfManyCardsPeakMemory" in ms)
      printf "   %-44s %s (%.1f s)\n", "sync of 100,000 cards into an empty home", label["SyncOfManyCardsPeakMemory/label"], ms["SyncOfManyCardsPeakMemory"] / 1000
    if ("AbookReadsTheCards" in ms && "ImportVCard" in ms)
      printf "   import %.2f of abook reading the cards, %.3f of vobject parsing them\n", ms["ImportVCard"] / ms["AbookReadsTheCards"], ms["ImportVCard"] / ms["VobjectReadsTheCards"]
    bad = 0
    for (i = 1; i <= 4; ++i) if (!(order[i] in ms) || ms[order[i]] >= 100) bad = 1
    printf "   %-62s %s\n", "export and import each under 100 ms", bad ? "NOT MET" : "met"
    exit bad
  }
' "$cards" || status=1
rm -f "$cards"
exit "$status"
