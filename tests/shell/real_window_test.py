#!/usr/bin/env python3
"""Starts the built program under Xvfb and checks the real window.

Three starts, each from a copy of the executable in a folder of its own: with a
good icon, with no icon file, and with a file there that is no image. Checks the
title, the class name, the size, that the window draws, the icon, and what the
program writes to standard output.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "Corvalt - YouTube Channel MP3 Downloader"
DEADLINE_S = 20


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def start_xvfb():
    read_end, write_end = os.pipe()
    # -noreset: without it the server resets each time its last client leaves,
    # and a program connecting just then (right after a window poll) is refused.
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        fail("Xvfb did not start")
    return xvfb, ":" + number


def find_window(display):
    env = dict(os.environ, DISPLAY=display)
    deadline = time.monotonic() + DEADLINE_S
    while time.monotonic() < deadline:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                              text=True).stdout
        for line in tree.splitlines():
            if '"' + TITLE + '"' in line:
                return line.split()[0]
        time.sleep(0.2)
    fail("no window titled %r appeared on %s" % (TITLE, display) + tree)


def run_case(display, build_exe, icon, shots_dir):
    """icon: 'good', 'missing' or 'broken'. Returns the program's standard output."""
    with tempfile.TemporaryDirectory() as folder:
        exe = os.path.join(folder, "corvalt")
        shutil.copy2(build_exe, exe)
        assets = os.path.join(folder, "assets")
        os.mkdir(assets)
        if icon == "good":
            shutil.copy2(os.path.join(os.path.dirname(build_exe), "assets", "download.png"), assets)
        elif icon == "broken":
            with open(os.path.join(assets, "download.png"), "w") as f:
                f.write("this is not a picture\n")
        # The program's own tools go below the temporary home, and their release
        # addresses lead to a closed port on this computer, never the internet.
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", HOME=folder,
                   XDG_DATA_HOME=os.path.join(folder, "data"),
                   CORVALT_YTDLP_RELEASES="http://127.0.0.1:1/yt-dlp/releases",
                   CORVALT_DENO_RELEASES="http://127.0.0.1:1/deno/releases")
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("CORVALT_YTDLP_KEY", None)
        env.pop("CORVALT_YTDLP", None)
        out_path = os.path.join(folder, "stdout.txt")
        with open(out_path, "w") as out:
            program = subprocess.Popen([exe], env=env, stdout=out, stderr=None,
                                       start_new_session=True)
        try:
            window = find_window(display)
            xenv = dict(os.environ, DISPLAY=display)
            props = subprocess.run(["xprop", "-id", window], env=xenv, capture_output=True,
                                   text=True).stdout
            if 'WM_CLASS(STRING) = "corvalt", "corvalt"' not in props:
                fail("%s: class name is not corvalt:\n%s" % (icon, props))
            has_icon = "_NET_WM_ICON(CARDINAL)" in props
            if has_icon != (icon == "good"):
                fail("%s: window icon present=%s" % (icon, has_icon))
            info = subprocess.run(["xwininfo", "-id", window], env=xenv, capture_output=True,
                                  text=True).stdout
            if "Width: 1200" not in info or "Height: 800" not in info:
                fail("%s: window is not 1200x800:\n%s" % (icon, info))
            if icon == "good":
                check_draws(xenv, window, shots_dir)
        finally:
            os.killpg(program.pid, signal.SIGTERM)
            program.wait(timeout=10)
        with open(out_path) as f:
            return f.read()


def check_draws(env, window, shots_dir):
    shot = os.path.join(shots_dir, "corvalt-window.png")
    deadline = time.monotonic() + DEADLINE_S
    colours = 0
    while time.monotonic() < deadline:
        subprocess.run(["import", "-window", window, shot], env=env, check=True)
        colours = int(subprocess.run(["convert", shot, "-format", "%k", "info:"],
                                     capture_output=True, text=True, check=True).stdout)
        if colours > 20:
            break
        time.sleep(0.3)
    if colours <= 20:
        fail("the window looks blank (%d colours), see %s" % (colours, shot))
    # The dark theme's window colour at the top left corner.
    pixel = subprocess.run(["convert", shot + "[1x1+1+1]", "-format", "%[hex:p{0,0}]", "info:"],
                           capture_output=True, text=True, check=True).stdout.strip()
    if pixel.upper()[:6] != "242424":
        fail("the window's corner is #%s, not the dark theme's #242424" % pixel)


def main():
    build_exe, shots_dir = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "xwininfo", "xprop", "import", "convert"):
        if shutil.which(tool) is None:
            fail(tool + " is missing; scripts/install-deps installs it")
    xvfb, display = start_xvfb()
    try:
        good = run_case(display, build_exe, "good", shots_dir)
        missing = run_case(display, build_exe, "missing", shots_dir)
        broken = run_case(display, build_exe, "broken", shots_dir)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    if "Failed to load icon" in good:
        fail("a good icon was reported: %r" % good)
    if missing != "":
        fail("a missing icon must be silent, got %r" % missing)
    lines = broken.splitlines()
    if len(lines) != 1 or not lines[0].startswith("Failed to load icon: ") or \
            len(lines[0]) <= len("Failed to load icon: "):
        fail("an unusable icon must give one 'Failed to load icon: ' line, got %r" % broken)
    print("real window: title, class, size, drawing, icon and its diagnostics as expected")


if __name__ == "__main__":
    main()
