"""The Debian package of this build, as a user gets it: built from the tree
in VELTRANE_BUILD (nothing is rebuilt), checked with Debian's own tools,
installed into this machine with dpkg, run from /usr/bin as an unprivileged
user, handed a link by xdg-open under a bare window manager, and purged.

Installing into the machine needs root; CI runs as root on a throwaway
machine. Anyone else, or a machine that has Veltrane installed already,
skips that part."""

import configparser
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import e2e_lock  # noqa: E402
import harness  # noqa: E402

BUILD = os.environ.get("VELTRANE_BUILD", os.path.join(SOURCE, "build"))
PACKAGE = "veltrane"
APP_ID = "com.peliora.app"
PREFIX = "/opt/veltrane"
CONFIG = "/etc/veltrane/Info.ini"
DESKTOP_ENTRY = "/usr/share/applications/%s.desktop" % APP_ID
METAINFO = "/usr/share/metainfo/%s.metainfo.xml" % APP_ID
ICON_SOURCES = os.path.join(SOURCE, "packaging", "icons", "hicolor")
SERVER = os.path.join(PREFIX, "lib", harness.SERVER_NAME)
SUFFIX = "&endtype=2&clientversion=2020012000"
# What would lead xdg-open past the desktop entries of /usr/share/applications:
# a desktop environment's own opener, a browser of choice, other data folders.
DESKTOP_VARIABLES = ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                     "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP", "BROWSER", "XDG_DATA_DIRS")


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300, **kwargs)


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        return next(line.split("=", 1)[1].strip() for line in f if line.startswith("CMAKE_PROJECT_VERSION:"))


def installed():
    return "install ok installed" in run("dpkg-query", "-W", "-f=${Status}", PACKAGE).stdout


def png_argb(path):
    """(width, height, [0xAARRGGBB per pixel]) of an 8-bit RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    chunks, offset = {}, 8
    while offset < len(data):
        (length,), kind = struct.unpack(">I", data[offset:offset + 4]), data[offset + 4:offset + 8]
        chunks[kind] = chunks.get(kind, b"") + data[offset + 8:offset + 8 + length]
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert (depth, colour, interlace) == (8, 6, 0), "%s: not 8-bit RGBA, non-interlaced" % path
    raw, stride, rows, previous = zlib.decompress(chunks[b"IDAT"]), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                near = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up),
                           (abs(estimate - corner), 2, corner))[2]
                line[i] = (line[i] + near) & 0xFF
        rows.append(line)
        previous = line
    pixels = [r << 16 | g << 8 | b | a << 24 for line in rows for r, g, b, a in zip(*[iter(line)] * 4)]
    return width, height, pixels


def window_icons(window):
    """{(width, height): pixels} of a window's _NET_WM_ICON."""
    out = run("xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON").stdout
    if "=" not in out:
        return {}
    values = [int(v) for v in out.split("=", 1)[1].split(",")]
    icons = {}
    while len(values) >= 2:
        width, height = values[:2]
        icons[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    return icons


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.TemporaryDirectory(prefix="veltrane-package-")
        done = run(os.path.join(SOURCE, "packaging", "build-deb"), BUILD, cls.out.name)
        if done.returncode != 0:
            cls.out.cleanup()
            raise AssertionError("build-deb failed:\n" + done.stderr)
        cls.deb = done.stdout.strip()

    @classmethod
    def tearDownClass(cls):
        cls.out.cleanup()

    def assert_runs(self, *command, **kwargs):
        done = run(*command, **kwargs)
        self.assertEqual(done.returncode, 0, "%s:\n%s%s" % (" ".join(command), done.stdout, done.stderr))
        return done.stdout

    def test_debian_tools_find_nothing_to_fix(self):
        self.assert_runs("lintian", "--fail-on", "error,warning", self.deb)
        with tempfile.TemporaryDirectory(prefix="veltrane-unpacked-") as root:
            self.assert_runs("dpkg-deb", "-x", self.deb, root)
            self.assertEqual(self.assert_runs("desktop-file-validate", root + DESKTOP_ENTRY), "")
            self.assert_runs("appstreamcli", "validate", "--no-net", root + METAINFO)
        fields = self.assert_runs("dpkg-deb", "-f", self.deb, "Version", "Depends", "Recommends")
        self.assertIn("Version: %s\n" % project_version(), fields)
        architecture = self.assert_runs("dpkg", "--print-architecture").strip()
        self.assertEqual(os.path.basename(self.deb), "veltrane_%s_%s.deb" % (project_version(), architecture))
        for computed in ("libc6 (>=", "libwebkit2gtk-4.1-0", "libmicrohttpd"):
            self.assertIn(computed, fields)
        for recommended in ("chromium", "gstreamer1.0-libav", "gstreamer1.0-plugins-bad"):
            self.assertRegex(fields, r"Recommends:.*\b%s\b" % recommended)

    @unittest.skipUnless(os.getuid() == 0, "installs the package into this machine: root only (CI runs as root)")
    def test_install_run_open_a_link_and_purge(self):
        if installed():
            self.skipTest("%s is installed on this machine; the test installs and purges its own" % PACKAGE)
        # While the package is installed the machine's desktop hands
        # enterroom:// links to it: no other end-to-end run meanwhile.
        e2e_lock.acquire()
        self.addCleanup(e2e_lock.release)
        self.assert_runs("dpkg", "-i", self.deb)
        self.addCleanup(lambda: installed() and run("dpkg", "--purge", PACKAGE))
        files = self.assert_runs("dpkg-query", "-L", PACKAGE).split("\n")
        self.check_layout()

        # An operator's configuration outlives an upgrade: installing the
        # package again, which dpkg does as an upgrade, keeps the changed
        # conffile.
        self.assertIn(" %s " % CONFIG, self.assert_runs("dpkg-query", "-W", "-f=${Conffiles}", PACKAGE))
        self.pages = harness.PageServer({"/home": "<title>Home</title>", "/room": "<title>Room</title>"})
        self.addCleanup(self.pages.close)
        self.write_config(self.pages.url("/home"))
        self.assert_runs("dpkg", "-i", self.deb)
        with open(CONFIG) as f:
            self.assertIn(self.pages.url("/home"), f.read())

        session = harness.Session(as_user="nobody")
        self.addCleanup(session.close)
        session.executable = "/usr/bin/veltrane"
        for name in DESKTOP_VARIABLES:
            session.env.pop(name, None)
        self.check_window_with_icon(session)
        self.check_link_through_xdg_open(session)
        self.stop_clients(session)

        self.assert_runs("dpkg", "--purge", PACKAGE)
        left = [path for path in files if path and os.path.lexists(path) and not os.path.isdir(path)]
        self.assertEqual(left, [])
        for directory in (PREFIX, os.path.dirname(CONFIG), "/usr/share/doc/" + PACKAGE):
            self.assertFalse(os.path.lexists(directory), directory)
        with open("/usr/share/applications/mimeinfo.cache") as f:
            self.assertNotIn(APP_ID, f.read())
        # What the client kept for its user stays.
        self.assertTrue(os.path.isdir(os.path.join(session.data_dir, "local-storage")))

    def check_layout(self):
        for link, target in [("/usr/bin/veltrane", PREFIX + "/bin/Veltrane"),
                             ("/usr/bin/veltrane-port", PREFIX + "/bin/veltrane-port"),
                             (PREFIX + "/share/Info.ini", CONFIG)]:
            with self.subTest(link=link):
                self.assertEqual(os.readlink(link), target)
                self.assertTrue(os.path.isfile(link))
        for size in ("48x48", "256x256", "scalable"):
            with self.subTest(icon=size):
                name = APP_ID + (".svg" if size == "scalable" else ".png")
                with open(os.path.join("/usr/share/icons/hicolor", size, "apps", name), "rb") as installed_icon, \
                        open(os.path.join(ICON_SOURCES, size, "apps", name), "rb") as source:
                    self.assertEqual(installed_icon.read(), source.read())
        entry = desktop_entry(DESKTOP_ENTRY)
        self.assertEqual(entry["Exec"], PREFIX + "/bin/Veltrane %u")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], "Veltrane")
        self.assertEqual(entry["MimeType"], "x-scheme-handler/enterroom;")
        self.assertEqual(self.assert_runs("desktop-file-validate", DESKTOP_ENTRY), "")
        # The desktop-database trigger registered the scheme.
        with tempfile.TemporaryDirectory() as home:
            self.assertEqual(self.assert_runs("xdg-mime", "query", "default", "x-scheme-handler/enterroom",
                                              env={"HOME": home, "PATH": os.environ["PATH"]}).strip(),
                             APP_ID + ".desktop")
        self.assertTrue(os.path.isfile("/usr/share/man/man1/veltrane.1.gz"))

    def write_config(self, login_url):
        with open(CONFIG, "w") as f:
            f.write("# Written by the package test.\n[Info]\nlogin_url=%s\n" % login_url)

    def check_window_with_icon(self, session):
        """/usr/bin/veltrane starts on the configuration's address; its window
        carries the package's icon and the class the desktop entry names."""
        client = session.launch()
        window = client.wait_title("Home")
        self.assertIn('"Veltrane"', run("xprop", "-id", str(window), "WM_CLASS").stdout)
        icons = harness.wait_until(lambda: window_icons(window), what="the window's icon")
        width, height, pixels = png_argb(os.path.join(ICON_SOURCES, "48x48", "apps", APP_ID + ".png"))
        self.assertEqual(icons.get((width, height)), pixels)
        client.terminate()
        self.assertEqual(client.proc.returncode, 0)

    def check_link_through_xdg_open(self, session):
        """With the desktop's opener and no desktop environment, xdg-open
        hands an enterroom:// link to the running client."""
        self.write_config("")
        client = session.launch()
        client.wait_windows(1)
        link = "enterroom://127.0.0.1:%d/room?id=12" % self.pages.port
        opened = run(*session.run_prefix, "xdg-open", link, env=session.env)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        harness.wait_until(lambda: "/room?id=12" + SUFFIX in self.pages.requests, what="the room's request")
        client.wait_title("Room")
        self.assertEqual(len(client.windows()), 1)
        self.assertEqual(len(harness.user_processes_named("Veltrane", session.uid)), 1)

    def stop_clients(self, session):
        for client in session.launches:
            client.terminate()
        harness.wait_until(lambda: not harness.servers_running(SERVER, session.uid), what="the installed courseware server to end")


if __name__ == "__main__":
    unittest.main()
