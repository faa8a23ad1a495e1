"""The upgrade road: from the click on the install button to the verified state, against the
emulated boot loader at realistic timing, paired with the same dfu-util commands run by hand
plus the worker's fixed pauses."""

import filecmp
import os
import re
import shutil
import subprocess
import threading
import time

# Where the install button lies in the window at 96 dpi (its design size): its middle.
INSTALL_BUTTON = (207 + 125, 417 + 20)
# The program's fixed pauses: with a device connected, 1 s before it takes a request (then lists
# the device and runs the write or the read-back); while no device is there, 0.5 s between
# listings (after the write, until the written device is back). The bench clicks when the
# install button is offered, right as the connected pause begins, so the whole pause counts.
CONNECTED_PAUSE_S = 1.0
NO_DEVICE_PAUSE_S = 0.5
START_LINE = re.compile(r'Start  "([^"]*)" \((.*)\)$')
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


class RoadFailure(Exception):
    pass


class Device:
    """The emulated boot loader's state folder and the files the road needs."""

    def __init__(self, build, work):
        self.launcher = os.path.join(build, "tools", "with-emulated-device")
        self.library = os.path.join(build, "tools", "emulated-device")
        self.image = os.path.join(build, "payload", "firmware.bin")
        self.state = os.path.join(work, "road-device")
        self.old = os.path.join(work, "old.bin")
        self.otp = os.path.join(work, "k20-otp.bin")
        imagebuilder = os.path.join(build, "tools", "imagebuilder")
        for command in ([imagebuilder, "--otp", self.otp],
                        [imagebuilder, "--bin", self.old, "--revision", "2.3.0", "--seed", "7"]):
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    def power_up(self):
        """A device with the older firmware, freshly connected, at realistic timing."""
        subprocess.run([self.launcher, "--init", self.state, "--flash", self.old, "--otp",
                        self.otp, "--set", "timing=realistic"], check=True,
                       stdout=subprocess.DEVNULL)

    def holds_image(self):
        size = os.path.getsize(self.image)
        with open(self.image, "rb") as a, open(os.path.join(self.state, "flash.bin"), "rb") as b:
            return a.read() == b.read(size)

    def env(self, base):
        library_path = self.library + (":" + base["LD_LIBRARY_PATH"]
                                       if base.get("LD_LIBRARY_PATH") else "")
        return dict(base, EMULATED_DFU_STATE=self.state, LD_LIBRARY_PATH=library_path)


class LogWatch:
    """The program's standard error (its log, with -l), line by line, with the time of each."""

    def __init__(self, process):
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, args=(process,), daemon=True)
        self.reader.start()

    def _read(self, process):
        for raw in process.stderr:
            with self.changed:
                self.lines.append((time.monotonic(), raw.decode(errors="replace").rstrip("\n")))
                self.changed.notify_all()

    def wait_for(self, pattern, timeout, after=0):
        """Time of the first line matching pattern at or after index after; (time, index)."""
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.changed:
            index = after
            while True:
                while index < len(self.lines):
                    if regex.search(self.lines[index][1]):
                        return self.lines[index][0], index
                    index += 1
                left = end - time.monotonic()
                if left <= 0:
                    tail = "\n".join(text for _, text in self.lines[-10:])
                    raise RoadFailure(f"no line matching {pattern!r} within {timeout} s:\n{tail}")
                self.changed.wait(left)


def commands_after(lines, index):
    """The tool runs the program logged from lines[index] on: (program, arguments) each."""
    runs = []
    for _, text in lines[index:]:
        match = START_LINE.search(text)
        if match:
            arguments = [re.sub(r"\\(.)", r"\1", a) for a in QUOTED.findall(match.group(2))]
            runs.append((match.group(1), arguments))
    return runs


def program_road(program, device, env, window_of):
    """Click → "sig_FwMatches" of the program; returns (seconds, the tool runs it made)."""
    device.power_up()
    process = subprocess.Popen([program, "-l"], env=device.env(env), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    log = LogWatch(process)
    try:
        _, offered = log.wait_for(r"Download +enabled", 60)
        window = window_of(process.pid, env)
        x, y = INSTALL_BUTTON
        clicked_at = len(log.lines)
        clicked = time.monotonic()
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"],
                       env=env, check=True)
        verified, _ = log.wait_for(r"sig_FwMatches", 300, after=offered)
        took = verified - clicked
        runs = commands_after(log.lines, clicked_at)
    finally:
        process.terminate()
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if not device.holds_image():
        raise RoadFailure("the program's road ended without the image in the emulated flash")
    return took, runs


def by_hand_road(runs, dfu_util, device, env, work):
    """The same dfu-util runs by hand, with the listings and pauses of the worker around them,
    then the comparison of the read-back with the image; returns seconds.

    The program logs the runs that read or write (not its listings). Around them the worker
    lists the device right before a write or a read-back, after its pause; after the write it
    lists after each pause until the device is back, then reads its identity and information
    at once."""
    device.power_up()
    replay = os.path.join(work, "road-by-hand")
    shutil.rmtree(replay, ignore_errors=True)
    os.makedirs(replay)
    for name in ("firmware.bin", "firmware.dfu"):
        shutil.copy(os.path.join(os.path.dirname(device.image), name), replay)
    work_dir = os.path.dirname(runs[0][0]) + "/" if runs else ""
    commands = []
    for _, arguments in runs:
        arguments = [replay + "/" + a[len(work_dir):] if work_dir and a.startswith(work_dir) else a
                     for a in arguments]
        upload = arguments[arguments.index("-U") + 1] if "-U" in arguments else None
        commands.append((arguments, upload))
    read_back = next((upload for _, upload in reversed(commands) if upload), None)
    if read_back is None:
        raise RoadFailure("the program's road made no read-back to repeat")
    device_env = device.env(env)

    def run(arguments):
        return subprocess.run([dfu_util] + arguments, env=device_env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

    def listing(pause):
        time.sleep(pause)
        return b"Found DFU" in run(["-d", "0483", "-l"])

    started = time.monotonic()
    for arguments, upload in commands:
        if upload and os.path.exists(upload):
            os.remove(upload)
        memory = next((a for a in arguments if a.startswith("0x")), "")
        if memory.startswith("0x1FFF7800:"):
            # The identity is read once the written device is listed again.
            deadline = time.monotonic() + 60
            while not listing(NO_DEVICE_PAUSE_S):
                if time.monotonic() > deadline:
                    raise RoadFailure("the device did not come back after the write by hand")
        elif not memory.endswith(":2048"):
            listing(CONNECTED_PAUSE_S)
        run(arguments)
    same = (os.path.exists(read_back)
            and os.path.getsize(read_back) >= os.path.getsize(device.image)
            and filecmp.cmp(device.image, read_back, shallow=False))
    took = time.monotonic() - started
    if not same:
        raise RoadFailure("the read-back by hand does not match the image")
    return took
