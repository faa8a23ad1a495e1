#!/usr/bin/env python3
"""Measures the program against its baselines in interleaved pairs; see tools/bench."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import road

TICKS = os.sysconf("SC_CLK_TCK")
PROGRAM_MARKER = b"Starting sm_A"
BASELINE_MARKER = b"baseline ready"
MEMORY_AFTER_S = 3.0


class Failure(Exception):
    pass


def start_display():
    """An Xvfb of its own on a free display number; returns (process, ":N")."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as reader:
        while not number.endswith(b"\n"):
            chunk = reader.read(1)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
    return server, ":" + number.decode().strip()


def stat_ticks(pid):
    """(own, children) CPU ticks of a process from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields after the name: state is [0], utime [11], stime [12], cutime [13], cstime [14].
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return utime + stime, cutime + cstime


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise Failure(f"no VmHWM for {pid}")


class Run:
    """One started process whose standard error is read on a thread until a marker shows."""

    def __init__(self, command, marker, env, cwd):
        self.marker = marker
        self.seen = threading.Event()
        self.lines = []
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            if not self.seen.is_set():
                if self.marker in line:
                    self.ready = time.monotonic()
                    self.seen.set()
                elif len(self.lines) < 200:
                    self.lines.append(line)

    def wait_ready(self, timeout=20):
        if not self.seen.wait(timeout):
            self.stop()
            tail = b"".join(self.lines[-10:]).decode(errors="replace")
            raise Failure(f"no {self.marker!r} within {timeout} s; standard error:\n{tail}")
        return self.ready - self.started

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def window_of(pid, env, timeout=5):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[-1]
        time.sleep(0.05)
    raise Failure(f"no visible window of {pid}")


def timed_run(side, env, cwd):
    """Start-up time, peak memory 3 s after start, and Q -> window unmapped."""
    run = Run(side["command"], side["marker"], env, cwd)
    try:
        startup = run.wait_ready()
        pause = run.started + MEMORY_AFTER_S - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        memory = peak_memory_kb(run.process.pid)
        window = window_of(run.process.pid, env)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
        # The window's structure events, as xev prints them: "UnmapNotify" when it is gone.
        watcher = subprocess.Popen(["xev", "-id", window, "-event", "structure"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.2)  # xev has selected the events
            pressed = time.monotonic()
            subprocess.run(["xdotool", "key", "q"], env=env, check=True)
            for line in watcher.stdout:
                if line.startswith((b"UnmapNotify", b"DestroyNotify")):
                    break
            else:
                raise Failure(f"the window of {side['name']} did not go after Q")
            quit_time = time.monotonic() - pressed
        finally:
            watcher.kill()
            watcher.wait()
        try:
            run.process.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure(f"{side['name']} still runs 10 s after Q")
        return startup, memory, quit_time
    finally:
        run.stop()


def idle_pair(program, loop_command, env, cwd, settle, window):
    """Both sides run at once, so that they see the same load: CPU ticks over the window."""
    run = Run(program["command"], program["marker"], env, cwd)
    loop = subprocess.Popen(loop_command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        run.wait_ready()
        time.sleep(settle)
        p0, l0 = stat_ticks(run.process.pid), stat_ticks(loop.pid)
        t0 = time.monotonic()
        time.sleep(window)
        p1, l1 = stat_ticks(run.process.pid), stat_ticks(loop.pid)
        elapsed = time.monotonic() - t0
    finally:
        run.stop()
        loop.terminate()
        loop.wait()
    own = (p1[0] - p0[0]) / TICKS / elapsed * 100
    total = (sum(p1) - sum(p0)) / TICKS / elapsed * 100
    loop_total = (sum(l1) - sum(l0)) / TICKS / elapsed * 100
    return own, total, loop_total


def spread(values, fmt):
    if not values:
        return "–"
    return f"{fmt(statistics.median(values))} ({fmt(min(values))}–{fmt(max(values))})"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--baseline", required=True, help="the minimal window program")
    parser.add_argument("--dfu-util", default=shutil.which("dfu-util") or "/usr/bin/dfu-util")
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--idle-pairs", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--road-pairs", type=int, default=15)
    parser.add_argument("--build", help="the build folder (emulated boot loader, image builder and "
                        "carried firmware, for the road)")
    parser.add_argument("--against", help="another build of the program in place of the baselines "
                        "(start-up, memory, Q and the program's own idle CPU)")
    parser.add_argument("--program-env", action="append", default=[],
                        help="NAME=VALUE for the program's side only")
    args = parser.parse_args()

    server, display = start_display()
    work = tempfile.mkdtemp(prefix="bench-")
    env = dict(os.environ, DISPLAY=display)
    for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    program_env = dict(env)
    for item in args.program_env:
        name, _, value = item.partition("=")
        program_env[name] = value
    program = {"name": "program", "command": [args.program], "marker": PROGRAM_MARKER}
    if args.against:
        other = {"name": "other build", "command": [args.against], "marker": PROGRAM_MARKER}
    else:
        other = {"name": "baseline", "command": [args.baseline, args.dfu_util],
                 "marker": BASELINE_MARKER}
    loop_command = ["sh", "-c", f"while :; do '{args.dfu_util}' -l >/dev/null 2>&1; sleep 0.5; done"]
    print(f"load before: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} "
          f"{os.getloadavg()[2]:.2f} (1, 5, 15 min); display {display}", flush=True)
    try:
        timed = {"program": [], "other": []}
        for pair in range(args.pairs):
            order = [("program", program, program_env), ("other", other, env)]
            if pair % 2:
                order.reverse()
            for key, side, side_env in order:
                timed[key].append(timed_run(side, side_env, work))
            print(f"  pair {pair + 1}/{args.pairs}: start-up "
                  f"{timed['program'][-1][0] * 1000:.0f} / {timed['other'][-1][0] * 1000:.0f} ms",
                  file=sys.stderr, flush=True)
        idle = []
        idle_other = []
        for pair in range(args.idle_pairs):
            idle.append(idle_pair(program, loop_command, program_env, work, 2, args.idle_seconds))
            if args.against:
                idle_other.append(idle_pair(other, loop_command, env, work, 2, args.idle_seconds))
            print(f"  idle {pair + 1}/{args.idle_pairs}: own {idle[-1][0]:.2f} %, "
                  f"with children {idle[-1][1]:.2f} %, loop {idle[-1][2]:.2f} %",
                  file=sys.stderr, flush=True)
        road_times = {"program": [], "by hand": []}
        if args.road_pairs > 0 and not args.against:
            if not args.build:
                raise Failure("--build is needed for the road (or --road-pairs 0)")
            device = road.Device(args.build, work)
            for pair in range(args.road_pairs):
                # The program goes first every time: its log gives the runs to repeat by hand.
                took, runs = road.program_road(args.program, device, program_env, window_of)
                road_times["program"].append(took)
                road_times["by hand"].append(road.by_hand_road(runs, args.dfu_util, device, env,
                                                               work))
                print(f"  road {pair + 1}/{args.road_pairs}: {took:.2f} s / "
                      f"{road_times['by hand'][-1]:.2f} s by hand ({len(runs)} tool runs)",
                      file=sys.stderr, flush=True)
    except road.RoadFailure as failure:
        raise Failure(f"road: {failure}")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    def column(key, index):
        return [values[index] for values in timed[key]]

    def ratios(a, b):
        return [x / y for x, y in zip(a, b)]

    ms = lambda v: f"{v * 1000:.0f} ms"
    mb = lambda v: f"{v / 1024:.0f} MB"
    pct = lambda v: f"{v:.2f} %"
    times = lambda v: f"{v:.2f}×"
    against = "the other build" if args.against else "baseline"
    road_note = f", {len(road_times['program'])} road pairs" if road_times["program"] else ""
    print(f"\nmedian (min–max); {args.pairs} pairs, {args.idle_pairs} idle pairs of "
          f"{args.idle_seconds:.0f} s{road_note}; against: {against}")
    print(f"| measure | program | {against} | program / {against} |")
    print("|---|---:|---:|---:|")
    rows = []
    if args.against:
        own = [v[0] for v in idle]
        own_other = [v[0] for v in idle_other]
        rows.append(("own CPU while idle", spread(own, pct), spread(own_other, pct),
                     spread(ratios(own, own_other), times)))
    else:
        own = [v[0] for v in idle]
        rows.append(("own CPU while idle, no device", spread(own, pct), "", ""))
        total = [v[1] for v in idle]
        loop = [v[2] for v in idle]
        rows.append(("own + children while idle, against `dfu-util -l; sleep 0.5`",
                     spread(total, pct), spread(loop, pct), spread(ratios(total, loop), times)))
    for title, index, fmt in (("start-up, exec → worker started", 0, ms),
                              ("peak memory 3 s after start", 1, mb),
                              ("Q → window gone (incl. xdotool run)", 2, ms)):
        a, b = column("program", index), column("other", index)
        rows.append((title, spread(a, fmt), spread(b, fmt), spread(ratios(a, b), times)))
    if road_times["program"]:
        seconds = lambda v: f"{v:.2f} s"
        a, b = road_times["program"], road_times["by hand"]
        rows.append(("upgrade road, click → verified, against the same `dfu-util` runs by hand "
                     "plus the pauses", spread(a, seconds), spread(b, seconds),
                     spread(ratios(a, b), times)))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print(f"load after: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} "
          f"{os.getloadavg()[2]:.2f}")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"tools/bench: {failure}", file=sys.stderr)
        sys.exit(1)
