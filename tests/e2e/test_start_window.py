"""The start window, seen as a person sees it: real launcher images under
Wine's X11 driver on an X display of their own (Xvfb), watched with xdotool
and xwininfo, screenshots taken with ImageMagick's `import`.

The window runs in a Wine prefix of its own (out/wine-display): the shared
test prefix has no display, and the window tests must not share Wine's
desktop process with tests that expect none. The application is
window_child.exe (a window titled "Child window" after `--after` ms, kept
`--stay` ms) with a few thousand small incompressible files, which take
Wine seconds to create: long enough that the progress window shows.

Screenshots go to out/shots/ (ORVANE_SHOTS elsewhere)."""

import json
import os
import pathlib
import random
import shutil
import subprocess
import time
import unittest

from harness import packer, paths, retry, wine

PREFIX = paths.OUT / "wine-display"
SHOTS = pathlib.Path(os.environ.get("ORVANE_SHOTS", paths.OUT / "shots"))
CHILD_TITLE = "Child window"
POLL_S = 0.05
# Wine (8, X11 driver) reported a 1024x768 monitor for an Xvfb screen of
# 1280x800, so the window was centred on the former: a Wine behaviour. At
# this size both agree.
SCREEN = "1024x768x24"
# Files and their size: 2 to 4 s of unpacking under Wine here, well past the
# window's half-second delay, and 30 MB.
TREE_FILES = 5000
FILE_BYTES = 6000
SPLASH_SIZE = (360, 200)
# ImageMagick's own, not a stand-in of the same name earlier on the path.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"

display = None
xvfb = None
keeper = None


def start_display():
    """Xvfb on the first free display number, which it writes to us."""
    global display, xvfb
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", SCREEN, "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    display = ":" + number


def x_env(with_display=True):
    env = wine.environment(PREFIX)
    env.pop("DISPLAY", None)
    if with_display:
        env["DISPLAY"] = display
    return env


def windows_named(title):
    """Ids of the visible top-level windows of that exact title."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], env=x_env(),
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.stdout.split()


def geometry(window_id):
    out = subprocess.run(["xwininfo", "-id", window_id], env=x_env(), stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            values[key] = int(value)
    return values.get("Width"), values.get("Height")


def screenshot(window_id, name):
    SHOTS.mkdir(parents=True, exist_ok=True)
    path = SHOTS / name
    subprocess.run(["import", "-window", window_id, str(path)], env=x_env(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def filled_bar_pixels(png):
    """The longest run of blue (the system's highlight colour) in any row of
    a screenshot: how far the bar is filled."""
    ppm = subprocess.run([CONVERT, str(png), "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                         check=True).stdout
    fields = ppm.split(maxsplit=4)
    width, height, data = int(fields[1]), int(fields[2]), fields[4]
    best = 0
    for y in range(height):
        run = 0
        for x in range(width):
            r, g, b = data[(y * width + x) * 3:(y * width + x) * 3 + 3]
            run = run + 1 if b > r + 80 and b > 150 else 0
            best = max(best, run)
    return best


class Watch:
    """One launcher run, polled every POLL_S: when the window of `title` and
    the child's were visible, and the screenshots taken of the former."""

    def __init__(self, exe, title, args=(), with_display=True, shots=(), env=None):
        self.env = env or {}
        self.title = title
        self.seen = []           # (seconds, our window visible, child visible)
        self.shots = []
        self.geometry = None
        for attempt in (1, 2):
            self._run(exe, args, with_display, shots)
            if attempt == 2 or not retry.is_wine_start_output(self.code, self.output):
                break
            retry.record("launcher start: " + self.output.decode(errors="replace"))

    def _run(self, exe, args, with_display, shots):
        self.seen, self.shots = [], []
        start = time.monotonic()
        p = subprocess.Popen(["wine", str(exe), *args], env=dict(x_env(with_display), **self.env),
                             stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        pending = list(shots)   # (delay after the window first showed, file name)
        first = None
        while p.poll() is None and with_display:
            ours, child = windows_named(self.title), windows_named(CHILD_TITLE)
            now = time.monotonic() - start
            self.seen.append((now, bool(ours), bool(child)))
            if ours and first is None:
                first = now
                self.geometry = geometry(ours[0])
            if ours and pending and now - first >= pending[0][0]:
                self.shots.append(screenshot(ours[0], pending.pop(0)[1]))
            time.sleep(POLL_S)
        self.output = p.communicate(timeout=120)[0]
        self.code = p.returncode

    def ours_seen(self):
        return any(ours for _, ours, _ in self.seen)

    def child_seen(self):
        return any(child for _, _, child in self.seen)

    def ours_when_child_first_seen(self):
        """Whether our window was up when the child's first showed, and for
        how long after that it was still seen."""
        first = next(t for t, _, child in self.seen if child)
        overlap = [t - first for t, ours, _ in self.seen if ours and t >= first]
        return (max(overlap) if overlap else None)


def make_tree(folder, files=TREE_FILES, main="window_child.exe"):
    app = folder / "app"
    app.mkdir(parents=True)
    shutil.copy(paths.WIN_BIN / main, app / main)
    rng = random.Random(22)
    for i in range(files):
        sub = app / ("d%02d" % (i % 40))
        sub.mkdir(exist_ok=True)
        (sub / ("f%04d.bin" % i)).write_bytes(rng.randbytes(FILE_BYTES))
    return app


def make_splash_png(path):
    """A gradient with a disc and a bar of its own: easy to tell on a
    screenshot, and its corners are known colours."""
    w, h = SPLASH_SIZE
    subprocess.run([CONVERT, "-size", "%dx%d" % (w, h), "gradient:#1d3557-#a8dadc", "-fill", "#e63946",
                    "-draw", "circle 180,100 180,40", str(path)], check=True)
    return path


DPI_KEY = "HKCU\\Control Panel\\Desktop"


def set_dpi(dpi):
    """The prefix's DPI for the programs started from now on; None: back to
    Wine's default (96)."""
    if dpi is None:
        args = ["delete", DPI_KEY, "/v", "LogPixels", "/f"]
    else:
        args = ["add", DPI_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"]
    subprocess.run(["wine", "reg", *args], env=x_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def cache_of(product):
    return wine.cache_dir_for(packer.COMPANY, product, packer.VERSION, prefix=PREFIX)


def setUpModule():
    global keeper
    start_display()
    # Wine's desktop process, which the prefix's first window starts, picks
    # the graphics driver for every process of the prefix: a prefix brought
    # up without the display would have none (and make no window) until its
    # server ends. So its server is started afresh with the display given.
    os.environ["DISPLAY"] = display
    wine.start(PREFIX, fresh=True)
    set_dpi(None)   # a run killed half-way may have left it
    # Wine's desktop process starts with the first window of a prefix and
    # ends about a second after its last, which under load took seconds of
    # the first start being watched; a hidden window keeps it up, as the
    # desktop always is on Windows.
    keeper = subprocess.Popen(["wine", str(paths.WIN_BIN / "window_child.exe"), "--hidden", "--stay", "3600000"],
                              env=x_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    # Up once a window of this prefix has shown and gone.
    Watch(paths.WIN_BIN / "window_child.exe", "-", args=("--stay", "100"))


def tearDownModule():
    for product in CACHES:
        shutil.rmtree(cache_of(product).parent, ignore_errors=True)
    wine.stop(PREFIX)   # the keeper ends with the prefix's server
    if keeper is not None:
        keeper.wait(30)
    if xvfb is not None:
        xvfb.terminate()
        xvfb.wait(10)


CACHES = []


def launcher(folder, app, name, *options, main="window_child.exe"):
    product = "Start" + packer.unique_product()
    CACHES.append(product)
    exe = packer.build_launcher(folder / name, app_dir=app, main=main, product=product,
                                extra_args=["--level", "1", *options])
    return exe, product


def launcher_threads(exe, product, folder, name):
    """The probe as the main executable reports the launcher's threads as
    it waits; returns (that count, whether our window was seen)."""
    report = folder / (name + ".json")
    run = Watch(exe, product, env={"PROBE_PARENT": "1", "PROBE_REPORT": wine.win_path(report, prefix=PREFIX)})
    if run.code != 0:
        raise AssertionError("the probe launcher ended with %d: %r" % (run.code, run.output))
    return json.loads(report.read_text(encoding="utf-8"))["parent"]["threads"], run.ours_seen()


class ProgressWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = paths.scratch("start-window")
        cls.app = make_tree(cls.folder)

    def test_a_first_start_shows_a_moving_bar_that_is_gone_before_the_child_and_warm_starts_show_none(self):
        exe, product = launcher(self.folder, self.app, "progress.exe")
        # A screenshot every 0.3 s while the window is up, however long
        # the machine takes.
        cold = Watch(exe, product, args=("--stay", "1000"),
                     shots=[(0.3 * i, "progress-%02d.png" % i) for i in range(60)])
        self.assertEqual((cold.code, cold.output), (0, b""))
        self.assertTrue(cold.ours_seen(), "no window titled %s during the first start" % product)
        self.assertTrue(cold.child_seen())
        self.assertIsNone(cold.ours_when_child_first_seen(), "the progress window was up beside the child's")
        self.assertGreaterEqual(len(cold.shots), 2, "the window did not stay for two screenshots")
        fills = [filled_bar_pixels(p) for p in cold.shots]
        self.assertEqual(fills, sorted(fills), "the bar went back")
        self.assertLess(fills[0], fills[-1], "the bar did not move: %s" % fills)
        # Centred on the one screen.
        self.assertEqual(cold.geometry[0], 400)

        warm = Watch(exe, product, args=("--stay", "300"))
        self.assertEqual((warm.code, warm.output), (0, b""))
        self.assertTrue(warm.child_seen())
        self.assertFalse(warm.ours_seen(), "a warm start showed a window")

        # A repair of most of the tree: the bar counts what it writes.
        for sub in cache_of(product).glob("d[0-2]*"):
            shutil.rmtree(sub)
        repair = Watch(exe, product, args=("--stay", "300"),
                       shots=[(0.3 * i, "repair-%02d.png" % i) for i in range(60)])
        self.assertEqual((repair.code, repair.output), (0, b""))
        self.assertTrue(repair.ours_seen(), "no window during a long repair")
        self.assertIsNone(repair.ours_when_child_first_seen())
        fills = [filled_bar_pixels(p) for p in repair.shots]
        self.assertEqual(fills, sorted(fills), "the bar went back")
        self.assertEqual(sum(1 for f in cache_of(product).rglob("*.bin")), TREE_FILES)

    def test_at_150_percent_the_window_and_its_text_are_half_as_large_again(self):
        exe, product = launcher(self.folder, self.app, "dpi.exe")
        set_dpi(144)
        try:
            run = Watch(exe, product, args=("--stay", "300"), shots=[(0.3, "progress-144dpi.png")])
        finally:
            set_dpi(None)
        self.assertEqual((run.code, run.output), (0, b""))
        self.assertTrue(run.ours_seen())
        # 400 x 72 at 96 DPI: the margins and the bar scale, and the font
        # with them. Whether the thread declared itself DPI-aware does not
        # show here: Wine gives every thread the real DPI and scales no
        # window (a Wine behaviour), so this checks the scaling only.
        self.assertEqual(run.geometry[0], 600)
        self.assertGreater(run.geometry[1], 72 * 3 // 2 - 4)

    def test_a_build_without_progress_shows_no_window_and_unpacks_the_same(self):
        exe, product = launcher(self.folder, self.app, "quiet.exe", "--no-progress")
        run = Watch(exe, product, args=("--stay", "300"))
        self.assertEqual((run.code, run.output), (0, b""))
        self.assertTrue(run.child_seen())
        self.assertFalse(run.ours_seen(), "--no-progress showed a window")
        self.assertEqual(sum(1 for f in cache_of(product).rglob("*.bin")), TREE_FILES)

    def test_without_a_display_the_start_goes_on_silently(self):
        # The child cannot make its window either and ends with its own 3,
        # which shows that it ran.
        exe, product = launcher(self.folder, self.app, "headless.exe")
        run = Watch(exe, product, with_display=False)
        self.assertEqual((run.code, run.output), (3, b""))
        self.assertEqual(sum(1 for f in cache_of(product).rglob("*.bin")), TREE_FILES)
        self.assertTrue((cache_of(product) / "window_child.exe").is_file())


class WindowThread(unittest.TestCase):
    def test_the_windows_thread_is_gone_before_the_child_and_a_warm_start_makes_none(self):
        folder = paths.scratch("start-window-thread")
        app = make_tree(folder, main="probe.exe")
        exe, product = launcher(folder, app, "threads.exe", main="probe.exe")
        cold_threads, shown = launcher_threads(exe, product, folder, "cold")
        self.assertTrue(shown, "the first start showed no window: the check below would prove nothing")
        self.assertEqual(cold_threads, 1, "the launcher had more than its own thread while the child ran")
        warm_threads, shown = launcher_threads(exe, product, folder, "warm")
        self.assertEqual((warm_threads, shown), (1, False))


class Splash(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = paths.scratch("start-window-splash")
        cls.app = make_tree(cls.folder, files=TREE_FILES // 2)
        cls.png = make_splash_png(cls.folder / "splash.png")

    def test_the_splash_shows_on_every_start_until_the_childs_window_with_the_bar_only_while_unpacking(self):
        exe, product = launcher(self.folder, self.app, "splash.exe", "--splash", str(self.png))
        cold = Watch(exe, product, args=("--after", "1000", "--stay", "1000"), shots=[(1.0, "splash-cold.png")])
        self.assertEqual((cold.code, cold.output), (0, b""))
        self.assertTrue(cold.ours_seen())
        self.assertGreater(cold.geometry[1], SPLASH_SIZE[1], "no progress bar below the image")

        warm = Watch(exe, product, args=("--after", "1500", "--stay", "1500"), shots=[(0.5, "splash-warm.png")])
        self.assertEqual((warm.code, warm.output), (0, b""))
        self.assertTrue(warm.ours_seen(), "no splash on a warm start")
        # The image alone, at its own size, inside a one-pixel border (a
        # popup's X window under Wine holds its border too).
        self.assertEqual(warm.geometry, (SPLASH_SIZE[0] + 2, SPLASH_SIZE[1] + 2))
        shown = [t for t, ours, _ in warm.seen if ours]
        self.assertGreater(shown[-1] - shown[0], 1.0, "the splash did not stay until the child's window")
        overlap = warm.ours_when_child_first_seen()
        self.assertLess(overlap or 0, 1.0, "the splash stayed up after the child's window showed")
        # The image's own colours: the disc in the middle, the gradient's
        # dark top.
        centre = subprocess.run([CONVERT, str(warm.shots[0]), "-format", "%[pixel:p{180,100}]", "info:-"],
                                stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertIn("230,57,70", centre.replace(" ", ""))


if __name__ == "__main__":
    unittest.main()
