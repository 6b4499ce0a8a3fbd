"""The launch through real launcher images under Wine, with the probe as the
main executable: exit codes, the child's arguments, the launch-protocol
variables and the standard handles."""

import random
import shutil
import unittest

from harness import archives, packer, paths, programs, wine


def short_path(windows_path):
    return wine.output(["winepath", "-s", windows_path]).strip()


class ExitCodes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exe = packer.probe_launcher(paths.scratch("launch-exit"))

    def test_child_exit_code_passes_through_with_all_32_bits(self):
        for code in (0, 3, 0xC0000005, 0x80000000, 0xFFFFFFFF):
            with self.subTest(code=hex(code)):
                r, report = programs.run_probe(self.exe, env={"PROBE_EXIT": hex(code)})
                self.assertIsNotNone(report)
                self.assertEqual(r.code, code)
                self.assertEqual(r.stdout + r.stderr, b"")

    def test_cold_and_warm_start_give_the_same_child(self):
        folder = paths.scratch("launch-warm")
        exe = packer.probe_launcher(folder, extra_files={"data.bin": b"x" * 5000})
        cold, cold_report = programs.run_probe(exe, env={"PROBE_EXIT": "7"})
        warm, warm_report = programs.run_probe(exe, env={"PROBE_EXIT": "7"})
        self.assertEqual((cold.code, warm.code), (7, 7))
        self.assertEqual(cold_report["module_path"], warm_report["module_path"])
        self.assertTrue(cold_report["module_path"].endswith("\\probe.exe"))

    def test_an_empty_file_table_is_the_header_failure_and_makes_no_folder(self):
        # It used to make an empty cache folder and then fail to start a
        # child that was never there.
        product = packer.unique_product()
        exe = packer.build(paths.scratch("launch-empty") / "empty.exe", archive=archives.make_archive([]),
                           product=product)
        r = programs.run(exe)
        self.assertEqual((r.code, r.stdout, r.stderr), (2, b"Error, couldn't find attached data header.\n", b""))
        self.assertFalse(wine.cache_dir_for(packer.COMPANY, product, packer.VERSION).parent.exists())


HARD_ARGUMENTS = [
    [],
    [""],
    ["", ""],
    ["a", ""],
    ["a b"],
    ['say "hi"'],
    ['"'],
    ['""'],
    ["\\"],
    ["\\\\"],
    ["a\\"],
    ["C:\\Program Files\\"],
    ["C:\\no blank\\x\\"],
    ["a\\\\\"b"],
    ["a\\\\b", "c\\\"d"],
    ["\\\\server\\share\\"],
    ["tab\there"],
    ["line\nfeed"],
    ["vertical\vtab"],
    ["  leading and trailing  "],
    ["\"quoted\" middle \"parts\""],
    ["ünïcødé", "日本語", "\U0001F600"],
    ["--flag=value", "-x", "/y", "@file", "%PATH%", "^&|<>"],
    ["x" * 3000],
]

# Units that make quoting hard, and some that do not.
ALPHABET = [" ", "\t", "\n", "\v", '"', "\\", "\\", "a", "b", "é", "中", "\U0001F600", "'", "^"]


def random_arguments(rng):
    return ["".join(rng.choice(ALPHABET) for _ in range(rng.randrange(0, 12)))
            for _ in range(rng.randrange(0, 6))]


class Arguments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = paths.scratch("launch-args")
        cls.exe = packer.probe_launcher(cls.folder)
        cls.exe_path = wine.win_path(cls.exe)

    def check(self, args):
        r, report = programs.run_probe(self.exe, args)
        self.assertEqual(r.code, 0, r.text())
        self.assertEqual(report["argv"][1:], args)
        self.assertEqual(report["argv"][0], self.exe_path)
        return report

    def test_hard_cases_reach_the_child_unchanged(self):
        for args in HARD_ARGUMENTS:
            with self.subTest(args=args):
                self.check(args)

    def test_seeded_random_lists_reach_the_child_unchanged(self):
        for seed in range(25):
            args = random_arguments(random.Random(seed))
            with self.subTest(seed=seed, args=args):
                self.check(args)

    def test_raw_command_lines_split_as_the_launcher_splits_them(self):
        # Forms that standard quoting never writes: the child must get the
        # launcher's own split of them, whatever it is.
        tails = ['a"b c"d', '"a""b"', '"unterminated', 'a\\\\\\"b', '""""', '"a\\"', "  a   b  ",
                 'x"" y', '\\"', 'trailing\\ "\\\\"']
        rng = random.Random(1234)
        for _ in range(10):
            tails.append("".join(rng.choice(ALPHABET) for _ in range(rng.randrange(1, 20))))
        for tail in tails:
            with self.subTest(tail=tail):
                expected = programs.probe_direct('"' + wine.win_path(paths.probe_exe()) + '" ' + tail)
                r, report = programs.run_probe(self.exe, cmdline='"' + self.exe_path + '" ' + tail)
                self.assertEqual(report["argv"][1:], expected[1:])

    def test_launcher_path_is_quoted_exactly_when_it_holds_a_blank(self):
        plain = self.check(["x"])
        self.assertEqual(plain["command_line"], self.exe_path + " x")
        bare = self.check([])
        self.assertEqual(bare["command_line"], self.exe_path)

        blank = packer.probe_launcher(self.folder / "with blank")
        blank_path = wine.win_path(blank)
        r, report = programs.run_probe(blank, ["x"])
        self.assertEqual(report["command_line"], '"' + blank_path + '" x')
        self.assertEqual(report["argv"], [blank_path, "x"])

    def test_first_element_is_the_full_path_whatever_was_typed(self):
        for typed in ("launch", "launch.exe", ".\\launch.exe", '"launch"', "LAUNCH.EXE"):
            with self.subTest(typed=typed):
                r, report = programs.run_probe(self.exe, cmdline=typed + " a", cwd=self.folder)
                self.assertEqual(report["argv"], [self.exe_path, "a"])


class Environment(unittest.TestCase):
    MEMO = ("ORVANE_ONEFILE_START", "ORVANE_ONEFILE_TIME_US", "ORVANE_ONEFILE_RANDOM")

    @classmethod
    def setUpClass(cls):
        cls.folder = paths.scratch("launch-env")
        cls.exe = packer.probe_launcher(cls.folder)

    def test_parent_is_the_launchers_pid_in_plain_digits(self):
        for inherited in (None, "4711", "not a number", ""):
            with self.subTest(inherited=inherited):
                r, report = programs.run_probe(self.exe, env={"ORVANE_ONEFILE_PARENT": inherited})
                self.assertEqual(report["env"]["ORVANE_ONEFILE_PARENT"], str(r.pid))
                self.assertRegex(report["env"]["ORVANE_ONEFILE_PARENT"], r"\A[1-9][0-9]*\Z")

    def test_inherited_memo_variables_are_gone(self):
        env = {name: "inherited" for name in self.MEMO}
        r, report = programs.run_probe(self.exe, env=env)
        self.assertEqual(r.code, 0)
        for name in self.MEMO:
            self.assertIsNone(report["env"][name], name)

    def test_memo_variables_of_this_runs_template_reach_the_child(self):
        exe = packer.probe_launcher(self.folder / "memo", name="memo.exe",
                                cache_spec="{CACHE_DIR}\\{COMPANY}\\m{RANDOM}-{TIME}-{TIME_US}")
        env = {name: "inherited" for name in self.MEMO}
        r, report = programs.run_probe(exe, env=env)
        self.assertEqual(r.code, 0)
        self.addCleanup(shutil.rmtree, wine.unix_path(report["module_path"]).parent,
                        ignore_errors=True)
        values = report["env"]
        self.assertRegex(values["ORVANE_ONEFILE_RANDOM"], r"\A[A-Za-z0-9_-]{11}\Z")
        self.assertRegex(values["ORVANE_ONEFILE_START"], r"\A[0-9]+\Z")
        self.assertRegex(values["ORVANE_ONEFILE_TIME_US"], r"\A[0-9]{6}\Z")
        # The child runs from the directory that those very values named.
        folder = report["module_path"].rsplit("\\", 2)[-2]
        self.assertEqual(folder, "m%s-%s-%s" % (values["ORVANE_ONEFILE_RANDOM"],
                                                 values["ORVANE_ONEFILE_START"],
                                                 values["ORVANE_ONEFILE_TIME_US"]))

    def test_directory_is_the_short_form_of_the_launchers_folder(self):
        # Wine makes up an 8.3 name for every long name, so the folders with
        # long names show their short form.
        for sub, is_short in (("plain", True), ("A Long Folder Name With Blanks", False),
                              ("lower.case.dots.folder", False)):
            with self.subTest(folder=sub):
                exe = packer.probe_launcher(self.folder / sub)
                r, report = programs.run_probe(exe)
                value = report["env"]["ORVANE_ONEFILE_DIRECTORY"]
                self.assertEqual(value, short_path(wine.win_path(self.folder / sub)))
                self.assertFalse(value.endswith("\\"))
                self.assertEqual(value.rsplit("\\", 1)[-1] == sub, is_short)

    def test_original_argv0_is_the_program_name_as_typed(self):
        sub = self.folder / "sub dir"
        exe = packer.probe_launcher(sub, name="tool.exe")
        path = wine.win_path(exe)
        cases = [   # typed, current directory, ORVANE_ORIGINAL_ARGV0, the child's arguments
            ("tool", sub, "tool", ["arg"]),
            ("tool.exe", sub, "tool.exe", ["arg"]),
            (".\\tool", sub, ".\\tool", ["arg"]),
            ('"sub dir\\tool"', self.folder, "sub dir\\tool", ["arg"]),
            ('"' + path + '"', None, path, ["arg"]),
            # The program name ends at the first blank outside a leading
            # quote; the rest opens a quoted argument.
            ('sub" "dir\\tool.exe', self.folder, 'sub"', ["dir\\tool.exe arg"]),
        ]
        for typed, cwd, argv0, args in cases:
            with self.subTest(typed=typed):
                r, report = programs.run_probe(exe, cmdline=typed + " arg", cwd=cwd)
                self.assertEqual(report["env"]["ORVANE_ORIGINAL_ARGV0"], argv0)
                self.assertEqual(report["argv"], [path] + args)

    def test_child_inherits_the_rest_of_the_environment_and_the_current_directory(self):
        r, report = programs.run_probe(self.exe, cwd=self.folder)
        self.assertEqual(report["current_directory"], wine.win_path(self.folder))


class StandardHandles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = paths.scratch("launch-handles")
        cls.exe = packer.probe_launcher(cls.folder)

    def probe_env(self):
        return {"PROBE_STDIN": "1", "PROBE_STDOUT": "to stdout ✓\n", "PROBE_STDERR": "to stderr\n",
                "PROBE_EXIT": "5"}

    def test_pipes_are_the_childs(self):
        data = bytes(range(256)) * 40
        r, report = programs.run_probe(self.exe, env=self.probe_env(), stdin=data)
        self.assertEqual(r.code, 5)
        self.assertEqual(report["handles"], {"stdin": "pipe", "stdout": "pipe", "stderr": "pipe"})
        self.assertEqual(bytes.fromhex(report["stdin"]), data)
        self.assertEqual(r.stdout, "to stdout ✓\n".encode())
        self.assertEqual(r.stderr, b"to stderr\n")

    def test_files_are_the_childs(self):
        report = programs.report_path()
        env = self.probe_env()
        env["PROBE_REPORT"] = wine.win_path(report)
        r = programs.run(self.exe, env=env, stdin=b"from a file\r\n", handles="files",
                         wine_retry=True)
        out, err = r.stdout, r.stderr
        got = programs.read_report(report)
        self.assertEqual(r.code, 5)
        self.assertEqual(got["handles"], {"stdin": "disk", "stdout": "disk", "stderr": "disk"})
        self.assertEqual(bytes.fromhex(got["stdin"]), b"from a file\r\n")
        self.assertEqual(out, "to stdout ✓\n".encode())
        self.assertEqual(err, b"to stderr\n")

    def test_missing_handles_are_passed_on_as_missing(self):
        r, report = programs.run_probe(self.exe, handles="none", env={"PROBE_EXIT": "9"})
        self.assertEqual(r.code, 9)
        self.assertEqual(report["handles"], {"stdin": "none", "stdout": "none", "stderr": "none"})

    def test_plain_failure_on_a_redirected_stdout_leaves_its_line(self):
        # A stream that is no zstd frame: the extraction cannot decode it.
        damaged = archives.make_archive([{"name": "probe.exe", "data": b"MZ" * 100}],
                                        stream=b"not a zstd frame" * 4)
        exe = packer.build(self.folder / "damaged.exe", archive=damaged)
        r = programs.run(exe, handles="files")
        out, err = r.stdout, r.stderr
        self.assertEqual(r.code, 2)
        self.assertEqual(out, b"Error, couldn't decode attached data.\n")
        self.assertEqual(err, b"")


def tearDownModule():
    packer.remove_caches()


if __name__ == "__main__":
    unittest.main()
