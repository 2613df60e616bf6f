# shellcheck shell=bash
# The test suite's builds, X servers and environment, shared by scripts/test
# (one run, as CI makes it) and scripts/stress (the same suite on a busy
# machine, or in several copies at once). Sourced, not run; the sourcing
# script sets root to the work tree and cds there.
# shellcheck disable=SC2154 # root is the sourcing script's

# Every build the suite runs: the normal one and the sanitizer one, or those
# ONDRIX_TEST_PRESETS names.
suite_presets=(default asan)
[ "${ONDRIX_TEST_PRESETS:-}" ] && read -r -a suite_presets <<<"$ONDRIX_TEST_PRESETS"

# Installs what is missing and builds every preset and, unless
# ONDRIX_SKIP_WINDOWS_TESTS=1, the Windows zip and installer.
build_suite() {
  "$root/scripts/setup"
  [ "${ONDRIX_SKIP_WINDOWS_TESTS:-}" = 1 ] || "$root/scripts/build-windows"
  local preset
  for preset in "${suite_presets[@]}"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
  done
}

# The folders and processes of the X servers started, ended by stop_suite_servers.
suite_dirs=()
suite_pids=()

stop_suite_servers() {
  local pid dir
  for pid in "${suite_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${suite_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for dir in "${suite_dirs[@]}"; do rm -rf "$dir"; done
  suite_pids=()
  suite_dirs=()
}

# Starts a private X server for the window, player and key tests and sets,
# in this shell, DISPLAY and the rest of the environment the tests run in.
# -noreset: by default the server starts afresh whenever its last client
# leaves, and a window a test opens at that moment has its connection reset
# ("x11 not available"), which happens whenever no other test holds a window.
start_suite_display() {
  local xdir
  xdir=$(mktemp -d)
  suite_dirs+=("$xdir")
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$xdir/display" 2>"$xdir/xvfb.log" &
  suite_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$xdir/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$xdir/display" ]; then
    echo "test: Xvfb did not start" >&2
    cat "$xdir/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(head -n 1 "$xdir/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY
  export LIBGL_ALWAYS_SOFTWARE=1
  # No session bus runs here, and with a display but no bus address libdbus
  # (in SDL, and in the SDL2 that libmpv's audio probe loads from a thread of
  # its own) forks at every client start to launch one. In the sanitizer
  # build that child can block for ever in malloc, as GCC 12's
  # AddressSanitizer does not lock its allocator across fork (seen: a client
  # stuck for 30 minutes behind such a child), so the clients are given a bus
  # address where none is.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$xdir/no-session-bus"

  # Third-party leaks only (libdbus, Mesa, fontconfig, libmpv); never our code.
  export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
  # intercept_tls_get_addr=0: LeakSanitizer's __tls_get_addr interceptor
  # (GCC 12's libasan, clang 14's runtime; fixed in LLVM 17) guesses from a
  # TLS block's address whether it has glibc 2.19's header; on this glibc the
  # guess is now and then a coincidence, and its tracer then scans an invalid
  # range and crashes at exit ("Tracer caught signal 11"), more often with
  # several libmpv cores. Without the interceptor, memory reachable only from
  # a shared library's thread-local data could be reported as a leak:
  # tests/lsan.supp then takes the third-party frames, never the project's.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}

# ctest of one preset with the given arguments, as the suite runs it: the
# sanitizer build leaves the Windows tests to the normal one. A label regex in
# suite_label_exclude leaves out those tests too.
suite_label_exclude=
run_suite_ctest() {
  local preset=$1 exclude=$suite_label_exclude
  shift
  if [ "$preset" = asan ]; then
    exclude="windows${exclude:+|$exclude}"
    # Libraries stay loaded until exit, so LeakSanitizer can still read the
    # data of Mesa's driver (tests/support/keep_loaded.c).
    LD_PRELOAD="$root/build-asan/tests/libondrix_keep_loaded.so" \
      ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" \
      ctest --preset asan --label-exclude "$exclude" "$@"
  elif [ "$exclude" ]; then
    ctest --preset "$preset" --label-exclude "$exclude" "$@"
  else
    ctest --preset "$preset" "$@"
  fi
}
