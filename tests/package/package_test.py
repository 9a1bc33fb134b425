#!/usr/bin/env python3
"""The Debian package, built from the build tree and checked without
installing anything.

--make DIR builds corvalt_*.deb into DIR with cpack. cpack first brings the
build tree up to date (its preinstall step), which must not happen while other
tests run their executables, so ctest runs this step alone.

--check DIR checks that package: the control fields, that apt can resolve
every dependency, lintian, install and purge in a scratch dpkg database, the
desktop entry, the software centres' entry (AppStream metainfo), and then the
unpacked program
started from the desktop entry's command under a private Xvfb, whose window
must carry the title, the class name and the icon read from the unpacked
usr/share/corvalt, and which on a first start gets its own yt-dlp and deno
from a signed release server on 127.0.0.1.

Exit status 77 means a tool the check needs is missing (ctest reports a skip).
"""

import argparse
import glob
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from xml.etree import ElementTree

TITLE = "Corvalt - YouTube Channel MP3 Downloader"
WINDOW_CLASS = "corvalt"
ICON_IN_PACKAGE = "usr/share/corvalt/assets/download.png"
DESKTOP_ID = "org.example.corvalt"
DESKTOP_ENTRY = f"usr/share/applications/{DESKTOP_ID}.desktop"
METAINFO = f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
THEME_ICONS = {size: f"usr/share/icons/hicolor/{size}x{size}/apps/{DESKTOP_ID}.png"
               for size in ICON_SIZES}
SKIP = 77
COMMAND_TIMEOUT = 120  # seconds for any one tool run
WINDOW_TIMEOUT = 30  # seconds for the program's window to show up


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def run(args, cwd=None, env=None):
    """Runs a tool to completion (bounded); returns (status, combined output)."""
    done = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True,
                          timeout=COMMAND_TIMEOUT)
    return done.returncode, done.stdout


def run_ok(args, cwd=None, env=None):
    status, output = run(args, cwd=cwd, env=env)
    check(status == 0, f"{shlex.join(args)} exited with {status}:\n{output}")
    return output


TOOLS_TO_MAKE = ["dpkg-shlibdeps", "file", "strip"]
TOOLS_TO_CHECK = ["dpkg-deb", "dpkg-query", "apt-get", "lintian",
                  "desktop-file-validate", "Xvfb", "xwininfo", "xprop", "readelf",
                  "convert", "gpg", "gpgconf", "appstreamcli"]


def missing(tools):
    return [tool for tool in tools if shutil.which(tool) is None]


# --- the package ------------------------------------------------------------

def build_package(cpack, build_dir, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    run_ok([cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"),
            "-G", "DEB", "-B", out_dir])
    # The staging tree is cpack's own; only the package is kept.
    shutil.rmtree(os.path.join(out_dir, "_CPack_Packages"), ignore_errors=True)
    built_package(out_dir)


def built_package(out_dir):
    packages = glob.glob(os.path.join(out_dir, "corvalt_*.deb"))
    check(len(packages) == 1, f"expected one corvalt_*.deb in {out_dir}, found {packages}")
    return packages[0]


def control_field(deb, name):
    return run_ok(["dpkg-deb", "--field", deb, name]).strip()


def depends_names(depends):
    """Package names of a Depends field, alternatives included."""
    names = set()
    for clause in depends.split(","):
        for alternative in clause.split("|"):
            names.add(re.split(r"[\s(:]", alternative.strip(), maxsplit=1)[0])
    return names


def packages_owning(soname):
    status, output = run(["dpkg-query", "--search", "*/" + soname])
    if status != 0:
        return set()
    return {line.split(":", 1)[0].strip() for line in output.splitlines()
            if ":" in line}


def check_control(deb, version, unpacked_binary):
    check(os.path.basename(deb) == f"corvalt_{version}_amd64.deb",
          f"package file is named {os.path.basename(deb)}")
    check(control_field(deb, "Package") == "corvalt", "Package is not corvalt")
    check(control_field(deb, "Version") == version,
          f"Version is not the project's version {version}")
    check(control_field(deb, "Architecture") == "amd64", "Architecture is not amd64")
    depends = depends_names(control_field(deb, "Depends"))
    for name in ["ffmpeg", "gpg", "gpgv", "fonts-liberation", "fonts-dejavu-core",
                 "fonts-noto-color-emoji", "libqt6widgets6", "libsdl2-mixer-2.0-0",
                 "libqt6network6"]:
        check(name in depends, f"Depends lacks {name}: {sorted(depends)}")
    # Debian's yt-dlp is only the offline fallback to the program's own copy.
    check("yt-dlp" not in depends, "Depends names yt-dlp, which should only be recommended")
    check("yt-dlp" in depends_names(control_field(deb, "Recommends")),
          "Recommends lacks yt-dlp")
    # Whatever the program links must come from a package that Depends names.
    dynamic = run_ok(["readelf", "--dynamic", unpacked_binary])
    # A library package may be named through a transitional package that depends
    # on it (libtag1v5 pulls in libtag1v5-vanilla), so one level of their
    # dependencies counts too.
    reachable = set(depends)
    for name in depends:
        status, output = run(["dpkg-query", "-W", "-f=${Depends}", name])
        if status == 0:
            reachable |= depends_names(output)
    for soname in re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic):
        owners = packages_owning(soname)
        check(owners & reachable,
              f"{soname} (from {sorted(owners)}) is not covered by Depends")


def check_apt_resolves(deb):
    # Simulation changes nothing; without locking it runs beside other apt users.
    output = run_ok(["apt-get", "install", "--simulate", "--yes",
                     "-o", "Debug::NoLocking=1", "./" + os.path.basename(deb)],
                    cwd=os.path.dirname(deb))
    check(re.search(r"^Inst corvalt ", output, re.M),
          f"apt would not install corvalt:\n{output}")


def check_lintian(deb):
    status, output = run(["lintian", "--fail-on", "error", deb])
    errors = [line for line in output.splitlines() if line.startswith("E:")]
    check(status == 0 and not errors, f"lintian reports errors:\n{output}")
    if output.strip():
        print("lintian:\n" + output)


def check_install_and_purge(deb, work_dir):
    """Installs the package into an empty dpkg database of its own, then
    purges it: nothing of it may stay behind."""
    if os.geteuid() != 0:
        print("install and purge not checked: dpkg needs root to own the files")
        return
    root = os.path.join(work_dir, "dpkg-root")
    admin = os.path.join(root, "var/lib/dpkg")
    for folder in ["info", "updates", "triggers"]:
        os.makedirs(os.path.join(admin, folder))
    open(os.path.join(admin, "status"), "w").close()
    # The scratch database holds none of the dependencies, and the package has
    # no maintainer scripts that would need a chroot.
    dpkg = ["dpkg", "--root=" + root, "--force-script-chrootless"]
    run_ok(dpkg + ["--force-depends", "--install", deb])
    installed = run_ok(dpkg + ["--listfiles", "corvalt"]).split()
    for path in ["/usr/bin/corvalt", "/" + ICON_IN_PACKAGE,
                 "/" + DESKTOP_ENTRY, "/" + METAINFO,
                 *("/" + icon for icon in THEME_ICONS.values())]:
        check(path in installed and os.path.isfile(root + path),
              f"dpkg did not install {path}")
    run_ok(dpkg + ["--purge", "corvalt"])
    def is_database(path):
        return (path == admin or path.startswith(admin + os.sep)
                or admin.startswith(path + os.sep))

    left = [os.path.relpath(os.path.join(folder, name), root)
            for folder, folders, files in os.walk(root)
            for name in files + folders
            if not is_database(os.path.join(folder, name))]
    check(not left, f"purging left {left}")
    status = run(dpkg + ["--status", "corvalt"])[1]
    check("Status: install ok installed" not in status,
          "dpkg still lists corvalt as installed")


def desktop_entry(path):
    entry = {}
    in_main_group = False
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.strip()
            if line.startswith("["):
                in_main_group = line == "[Desktop Entry]"
            elif in_main_group and "=" in line:
                key, value = line.split("=", 1)
                entry[key.strip()] = value.strip()
    return entry


def check_desktop_entry(root):
    path = os.path.join(root, DESKTOP_ENTRY)
    check(os.path.isfile(path), f"no {DESKTOP_ENTRY}")
    run_ok(["desktop-file-validate", path])
    entry = desktop_entry(path)
    for key, value in [("Type", "Application"), ("Exec", "corvalt"),
                       ("Icon", DESKTOP_ID), ("StartupWMClass", WINDOW_CLASS)]:
        check(entry.get(key) == value, f"desktop entry {key}={entry.get(key)!r}")
    check(entry.get("Name") and entry.get("Comment"), "desktop entry lacks Name or Comment")
    categories = entry.get("Categories", "").split(";")
    check("Audio" in categories and "Network" in categories,
          f"Categories={entry.get('Categories')!r}")
    return entry


def check_metainfo(root, version, entry):
    """The entry validates with no hint at all, names the desktop entry, and its
    newest release is the package's version."""
    path = os.path.join(root, METAINFO)
    check(os.path.isfile(path), f"no {METAINFO}")
    output = run_ok(["appstreamcli", "validate", "--no-net", "--pedantic", "--strict", path])
    check(re.search(r"^\s*[IWE]: ", output, re.M) is None, f"appstreamcli has hints:\n{output}")
    # The tree check also matches the entry with its desktop entry and file name.
    output = run_ok(["appstreamcli", "validate-tree", "--no-net", "--pedantic",
                     os.path.join(root, "usr")])
    check(re.search(r"^\s*[IWE]: ", output, re.M) is None,
          f"appstreamcli validate-tree has hints:\n{output}")
    component = ElementTree.parse(path).getroot()
    check(component.get("type") == "desktop-application", "not a desktop-application")
    check(component.findtext("id") == DESKTOP_ID, f"id {component.findtext('id')!r}")
    launchable = component.find("launchable[@type='desktop-id']")
    check(launchable is not None and launchable.text == DESKTOP_ID + ".desktop",
          "the launchable is not the desktop entry")
    check(component.findtext("provides/binary") == "corvalt", "provides no corvalt binary")
    categories = [c.text for c in component.findall("categories/category")]
    check(categories == [c for c in entry.get("Categories", "").split(";") if c],
          f"categories {categories} differ from the desktop entry's")
    # AppStream lists releases newest first.
    releases = component.findall("releases/release")
    check(releases, "no release")
    newest = releases[0]
    check(newest.get("version") == version,
          f"the newest release is {newest.get('version')}, the project is {version}")


def png_size(path):
    with open(path, "rb") as file:
        header = file.read(24)
    check(header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
    return struct.unpack(">II", header[16:24])


def check_unpacked_files(root):
    binary = os.path.join(root, "usr/bin/corvalt")
    check(os.access(binary, os.X_OK), "usr/bin/corvalt is missing or not executable")
    check(os.path.isfile(os.path.join(root, ICON_IN_PACKAGE)), f"no {ICON_IN_PACKAGE}")
    # The icon theme finds the desktop entry's Icon in every size it may ask for.
    for size, icon in THEME_ICONS.items():
        theme_icon = os.path.join(root, icon)
        check(os.path.isfile(theme_icon), f"no hicolor {size}x{size} icon")
        check(png_size(theme_icon) == (size, size),
              f"the hicolor {size}x{size} icon is {png_size(theme_icon)}")
    icons = glob.glob(os.path.join(root, "usr/share/icons/hicolor/*/apps/*.png"))
    check(len(icons) == len(ICON_SIZES), f"unexpected icons in the theme: {icons}")
    copyright_file = os.path.join(root, "usr/share/doc/corvalt/copyright")
    check(os.path.isfile(copyright_file), "no copyright file")
    with open(copyright_file, encoding="utf-8") as file:
        check("License: GPL-3.0-or-later" in file.read(),
              "the copyright file does not name GPL-3.0-or-later")
    # The program gets yt-dlp's key where yt-dlp publishes it; the package ships none.
    key = os.path.join(root, "usr/share/corvalt/assets/yt-dlp-release-key.asc")
    check(not os.path.exists(key), "the package ships a yt-dlp release key")


# --- images -----------------------------------------------------------------

def write_png(path, width, height, pixel):
    """Writes an RGBA PNG whose pixel(x, y) gives (r, g, b, a)."""
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        file.write(chunk(b"IDAT", zlib.compress(rows)))
        file.write(chunk(b"IEND", b""))


def rgba_pixels(png):
    width, height = png_size(png)
    raw = subprocess.run(["convert", png, "-depth", "8", "RGBA:-"],
                         stdout=subprocess.PIPE, check=True,
                         timeout=COMMAND_TIMEOUT).stdout
    check(len(raw) == width * height * 4, f"could not decode {png}")
    return width, height, [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]


def same_image(icon, png):
    """Compares a _NET_WM_ICON image (ARGB cardinals) with a PNG file."""
    width, height, expected = rgba_pixels(png)
    if icon[0] != width or icon[1] != height:
        return False
    for value, (r, g, b, a) in zip(icon[2:], expected):
        alpha = value >> 24 & 0xFF
        if alpha != a:
            return False
        # Colour under full transparency is not kept by every converter.
        if a and (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF) != (r, g, b):
            return False
    return True


# --- the window -------------------------------------------------------------

class Xvfb:
    """A private X server on a display number it picks itself (-displayfd)."""

    def __init__(self, work_dir):
        read_end, write_end = os.pipe()
        with open(os.path.join(work_dir, "xvfb.log"), "wb") as log:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=log)
        os.close(write_end)
        # The number and its line break come in separate writes, and closing
        # our end before the second one kills the server: read the whole line.
        reported = b""
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while not reported.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                break
            reported += chunk
        os.close(read_end)
        number = reported.decode().strip() if reported.endswith(b"\n") else ""
        if not number:
            self.stop()
            raise CheckFailed("Xvfb did not report a display")
        self.display = ":" + number

    def stop(self):
        stop_process(self.process)


def stop_process(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


def xprop(display, window, *properties):
    env = dict(os.environ, DISPLAY=display)
    status, output = run(["xprop", "-id", window, "-notype", *properties], env=env)
    return output if status == 0 else ""


def find_window(display, pid):
    """The top-level window titled TITLE that belongs to process pid, or None."""
    env = dict(os.environ, DISPLAY=display)
    status, tree = run(["xwininfo", "-root", "-tree"], env=env)
    if status != 0:
        return None
    for match in re.finditer(r"^\s*(0x[0-9a-f]+) \"(.*)\":", tree, re.M):
        if match.group(2) != TITLE:
            continue
        window = match.group(1)
        owner = re.search(r"_NET_WM_PID = (\d+)", xprop(display, window, "_NET_WM_PID"))
        if owner and int(owner.group(1)) == pid:
            return window
    return None


def window_icons(display, window):
    """The images of _NET_WM_ICON, each as [width, height, argb...]."""
    # xprop cuts long properties short unless told their length.
    output = xprop(display, window, "-len", str(64 << 20), "-f", "_NET_WM_ICON", "32c",
                   "_NET_WM_ICON")
    if "=" not in output:
        return []
    values = [int(v) for v in output.split("=", 1)[1].replace(",", " ").split()]
    images = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        images.append(values[:2 + width * height])
        values = values[2 + width * height:]
    return images


# No check of the program may reach for the official release servers.
CLOSED_RELEASES = {"CORVALT_YTDLP_RELEASES": "http://127.0.0.1:1/yt-dlp/releases",
                   "CORVALT_DENO_RELEASES": "http://127.0.0.1:1/deno/releases"}


def start_from_desktop_entry(root, entry, display, work_dir, extra_env=CLOSED_RELEASES):
    """Starts the desktop entry's command as found in the unpacked usr/bin;
    returns the process and its home folder."""
    command = shlex.split(entry["Exec"])
    program = shutil.which(command[0], path=os.path.join(root, "usr/bin"))
    check(program, f"{command[0]} is not in the unpacked usr/bin")
    runtime_dir = tempfile.mkdtemp(dir=work_dir, prefix="run-")
    home = tempfile.mkdtemp(dir=work_dir, prefix="home-")
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("QT_", "WAYLAND_"))}
    for name in ["XDG_DATA_HOME", "CORVALT_YTDLP", "CORVALT_YTDLP_KEY"]:
        env.pop(name, None)
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy",
               HOME=home, XDG_RUNTIME_DIR=runtime_dir,
               PATH=os.path.join(root, "usr/bin") + os.pathsep + os.environ.get("PATH", ""))
    env.update(extra_env)
    with open(os.path.join(work_dir, "program.log"), "ab") as log:
        process = subprocess.Popen([program, *command[1:]], env=env, stdout=log,
                                   stderr=subprocess.STDOUT, cwd=home)
    return process, home


def check_window(root, entry, display, work_dir, expected_icon):
    """Starts the program, checks its window and stops it. expected_icon is the
    PNG the window icon must show, or None for no icon at all."""
    program, _ = start_from_desktop_entry(root, entry, display, work_dir)
    try:
        deadline = time.monotonic() + WINDOW_TIMEOUT
        window = None
        while window is None and time.monotonic() < deadline:
            check(program.poll() is None, f"the program exited with {program.returncode}")
            window = find_window(display, program.pid)
            if window is None:
                time.sleep(0.2)
        check(window, f"no window titled {TITLE!r} within {WINDOW_TIMEOUT} s")

        names = xprop(display, window, "WM_CLASS", "_NET_WM_NAME")
        check(f'WM_CLASS = "{WINDOW_CLASS}", "{WINDOW_CLASS}"' in names,
              f"window class: {names}")
        check(f'_NET_WM_NAME = "{TITLE}"' in names, f"window title: {names}")

        # The icon is set before the window is shown, so it is there already:
        # the picture itself first, then every size made from it.
        icons = window_icons(display, window)
        if expected_icon is None:
            check(not icons, "the window has an icon although the package's file is gone")
        else:
            check(icons, "the window has no icon")
            check(same_image(icons[0], expected_icon),
                  f"the window icon differs from {expected_icon}")
            sizes = {(icon[0], icon[1]) for icon in icons}
            check(all((size, size) in sizes for size in ICON_SIZES),
                  f"the window's icon comes in {sorted(sizes)}")
    finally:
        stop_process(program)


def check_started_program(root, entry, work_dir):
    icon_file = os.path.join(root, ICON_IN_PACKAGE)
    xvfb = Xvfb(work_dir)
    try:
        # As packaged.
        kept = os.path.join(work_dir, "packaged-icon.png")
        shutil.copyfile(icon_file, kept)
        check_window(root, entry, xvfb.display, work_dir, kept)
        # Another picture in its place: the window must show that one.
        write_png(icon_file, 48, 40,
                  lambda x, y: (x * 5 & 0xFF, y * 6 & 0xFF, 200, 255))
        check_window(root, entry, xvfb.display, work_dir, icon_file)
        # No file: no icon, and the program still starts.
        os.remove(icon_file)
        check_window(root, entry, xvfb.display, work_dir, None)
        check_tools_fetched(root, entry, xvfb.display, work_dir)
    finally:
        xvfb.stop()


# --- the program's own tools ------------------------------------------------

RELEASE_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "..", "tools", "release_server.py")
YTDLP_TAG = "2026.12.10"
DENO_TAG = "v2.6.1"


def sha256_line(data, name):
    import hashlib
    return f"{hashlib.sha256(data).hexdigest()}  {name}\n".encode()


def publish_test_release(root, gnupg_home):
    """A signed yt-dlp and a deno release, as stand-in scripts, in the release
    server's layout; returns the armoured public key that signs them."""
    import io
    import zipfile
    ytdlp = (b"#!/bin/sh\ncase \"$1\" in\n--version) echo %s ;;\n"
             b"--help) echo '    --js-runtimes RUNTIME[:PATH]' ;;\nesac\n" % YTDLP_TAG.encode())
    folder = os.path.join(root, "yt-dlp", YTDLP_TAG)
    os.makedirs(folder)
    with open(os.path.join(folder, "yt-dlp_linux"), "wb") as file:
        file.write(ytdlp)
    sums = os.path.join(folder, "SHA2-256SUMS")
    with open(sums, "wb") as file:
        file.write(sha256_line(ytdlp, "yt-dlp_linux"))
    gpg = ["gpg", "--batch", "--homedir", gnupg_home]
    run_ok(gpg + ["--passphrase", "", "--quick-gen-key", "Package check <check@invalid>",
                  "default", "sign", "never"])
    run_ok(gpg + ["--output", sums + ".sig", "--detach-sign", sums])
    key = os.path.join(gnupg_home, "public.asc")
    run_ok(gpg + ["--armor", "--output", key, "--export"])
    with open(os.path.join(root, "yt-dlp", "latest"), "w") as file:
        file.write(YTDLP_TAG)

    deno = b"#!/bin/sh\necho 'deno %s (stable, release)'\n" % DENO_TAG[1:].encode()
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w") as zip_file:
        zip_file.writestr("deno", deno)
    asset = "deno-x86_64-unknown-linux-gnu.zip"
    folder = os.path.join(root, "deno", DENO_TAG)
    os.makedirs(folder)
    with open(os.path.join(folder, asset), "wb") as file:
        file.write(archive.getvalue())
    with open(os.path.join(folder, asset + ".sha256sum"), "wb") as file:
        file.write(sha256_line(archive.getvalue(), asset))
    with open(os.path.join(root, "deno", "latest"), "w") as file:
        file.write(DENO_TAG)
    return key, {"yt-dlp": ytdlp, "deno": deno}


def check_tools_fetched(root, entry, display, work_dir):
    """A first start of the unpacked program, pointed at a release server on
    loopback, gets both tools, verified, into its own tool folder."""
    releases = tempfile.mkdtemp(dir=work_dir, prefix="releases-")
    gnupg_home = tempfile.mkdtemp(dir=work_dir, prefix="gnupg-")
    os.chmod(gnupg_home, 0o700)
    key, expected = publish_test_release(releases, gnupg_home)
    server = subprocess.Popen([sys.executable, RELEASE_SERVER, "--root", releases,
                               "--lifetime", str(WINDOW_TIMEOUT * 3)],
                              stdout=subprocess.PIPE, text=True)
    program = None
    try:
        port = int(server.stdout.readline())
        base = f"http://127.0.0.1:{port}"
        program, home = start_from_desktop_entry(
            root, entry, display, work_dir,
            {"CORVALT_YTDLP_RELEASES": base + "/yt-dlp/releases",
             "CORVALT_DENO_RELEASES": base + "/deno/releases",
             "CORVALT_YTDLP_KEY": key})
        tools = os.path.join(home, ".local/share/corvalt/tools")

        def installed(name):
            path = os.path.join(tools, name)
            if not os.access(path, os.X_OK):
                return False
            with open(path, "rb") as file:
                return file.read() == expected[name]

        deadline = time.monotonic() + WINDOW_TIMEOUT
        while not (installed("yt-dlp") and installed("deno")) and time.monotonic() < deadline:
            check(program.poll() is None, f"the program exited with {program.returncode}")
            time.sleep(0.2)
        check(installed("yt-dlp"), f"no verified yt-dlp in {tools}")
        check(installed("deno"), f"no deno in {tools}")
        check(os.stat(tools).st_mode & 0o777 == 0o700, "the tool folder is not private")
    finally:
        if program is not None:
            stop_process(program)
        stop_process(server)
        subprocess.run(["gpgconf", "--homedir", gnupg_home, "--kill", "gpg-agent"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check_package(out_dir, version):
    work_dir = tempfile.mkdtemp(prefix="corvalt-package-")
    try:
        deb = built_package(out_dir)
        root = os.path.join(work_dir, "root")
        run_ok(["dpkg-deb", "--extract", deb, root])
        check_unpacked_files(root)
        check_control(deb, version, os.path.join(root, "usr/bin/corvalt"))
        check_apt_resolves(deb)
        check_lintian(deb)
        check_install_and_purge(deb, work_dir)
        entry = check_desktop_entry(root)
        check_metainfo(root, version, entry)
        check_started_program(root, entry, work_dir)
    except (CheckFailed, subprocess.TimeoutExpired):
        for name in ["program.log", "xvfb.log"]:
            log = os.path.join(work_dir, name)
            if os.path.exists(log):
                print(f"{name}:\n" + open(log, errors="replace").read())
        raise
    finally:
        shutil.rmtree(work_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--make", metavar="DIR")
    mode.add_argument("--check", metavar="DIR")
    parser.add_argument("--build-dir")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--version")
    args = parser.parse_args()

    if args.make:
        # No package from an earlier run may stand in for this one.
        shutil.rmtree(args.make, ignore_errors=True)
    elif not os.path.isdir(args.check):
        print(f"SKIPPED: no package was built into {args.check}")
        return SKIP
    absent = missing(TOOLS_TO_MAKE if args.make else TOOLS_TO_CHECK)
    if absent:
        print("SKIPPED: missing " + ", ".join(absent) + " (scripts/install-deps installs them)")
        return SKIP
    try:
        if args.make:
            build_package(args.cpack, args.build_dir, args.make)
            print("package built in " + args.make)
        else:
            check_package(args.check, args.version)
            print("package checks passed")
    except (CheckFailed, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
