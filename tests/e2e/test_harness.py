"""The harness's own rules where a fault would hide real failures: the
prefix the tests run in, which failures count as Wine's own (and so may run
once more), its command-line quoting against the launcher's, the archive
reader against the writer, and the writer against the shared layout and the
packer."""

import os
import re
import tempfile
import unittest
from unittest import mock

from harness import archives, packer, paths, programs, retry, wine
from harness.programs import Result
from harness.retry import is_wine_start_failure, only_start_failures

LINE_1359 = b"Error, couldn't launch child ([Error 1359] Internal error.)\n"


class Prefix(unittest.TestCase):

    def test_the_prefix_reports_windows_10(self):
        wine.ensure()
        self.assertIn("Windows 10.0.", wine.output(["cmd", "/c", "ver"]))
        reg = wine.output(["reg", "query", "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion",
                           "/v", "CurrentVersion"])
        self.assertRegex(reg, r"CurrentVersion\s+REG_SZ\s+10\.0")


class WineOwnFailures(unittest.TestCase):

    def test_only_the_exact_start_failure_of_a_run_is_wines_own(self):
        cases = [   # code, stdout, stderr, ended, Wine's own?
            (2, b"", LINE_1359, "exit", True),
            (2, b"", b"Error, couldn't launch child ([Error 2] File not found.)\n", "exit", False),
            (2, b"", b"Error, couldn't launch child ([Error 13590] Internal error.)\n", "exit", False),
            (2, b"{}", LINE_1359, "exit", False),
            (2, b"", LINE_1359 + LINE_1359, "exit", False),
            (2, b"", b"x" + LINE_1359, "exit", False),
            (3, b"", LINE_1359, "exit", False),
            (-1, b"", LINE_1359, "timeout", False),
        ]
        for code, out, err, ended, own in cases:
            with self.subTest(code=code, stdout=out, stderr=err, ended=ended):
                self.assertEqual(is_wine_start_failure(Result(code, 1, out, err, ended)), own)

    def test_shared_streams_count_only_when_every_failure_is_a_start_failure(self):
        self.assertTrue(only_start_failures(LINE_1359, 1))
        self.assertTrue(only_start_failures(LINE_1359 * 2, 2))
        self.assertFalse(only_start_failures(LINE_1359, 2))
        self.assertFalse(only_start_failures(LINE_1359 * 2, 1))
        self.assertFalse(only_start_failures(LINE_1359 + b"Error, couldn't decode attached data.\n", 1))
        self.assertFalse(only_start_failures(b"", 1))


class WineStartOfATestProgram(unittest.TestCase):

    def test_only_a_run_whose_standard_error_is_wines_line_alone_is_retried(self):
        line = b"0024:err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n"
        cases = [   # code, stdout, stderr, Wine's own?
            (1, b"", line, True),
            (1, b"", line.split(b":", 1)[1], True),
            # A death test's child that Wine never started: the program's own
            # lines on standard output, Wine's alone on standard error.
            (1, b"Running main() from gtest_main.cc\n[ RUN      ] A.B\n", line, True),
            (0, b"Running main() from gtest_main.cc\n", line, False),
            (1, b"Running main() from gtest_main.cc\n", line + b"a failure\n", False),
            (1, b"", b"", False),
            (1, b"", line + b"something else\n", False),
            (0, b"", line, False),
            (3, b"", line, False),
        ]
        for code, out, err, own in cases:
            with self.subTest(code=code, stdout=out, stderr=err):
                self.assertEqual(retry.is_wine_program_start_failure(code, out, err), own)

    def test_the_test_name_comes_from_the_filter(self):
        self.assertEqual(programs.gtest_name(["a.exe", "--gtest_filter=Suite.Case", "--gtest_also_run_disabled_tests"]),
                         "Suite.Case")
        self.assertEqual(programs.gtest_name(["/x/a.exe", "--gtest_list_tests"]), "listing the tests of a.exe")


class RetryLog(unittest.TestCase):

    def test_each_retry_is_one_named_line(self):
        # The summary counts lines: a program's line quoted with its own
        # newline once made one retry count twice, the second unnamed.
        with tempfile.TemporaryDirectory() as d:
            log = os.path.join(d, "retries.txt")
            with mock.patch.dict(os.environ, {"ORVANE_WINE_RETRY_LOG": log, "ORVANE_TEST_NAME": "e2e.x"}):
                os.environ.pop("ORVANE_CURRENT_CASE", None)
                retry.record("p.exe, one of 16 at once: " + LINE_1359.decode())
                retry.record("two\nlines")
            with open(log, encoding="utf-8") as f:
                self.assertEqual(f.read(), "e2e.x\tp.exe, one of 16 at once: Error, couldn't launch child "
                                           "([Error 1359] Internal error.)\ne2e.x\ttwo lines\n")


class CommandLineQuoting(unittest.TestCase):

    def test_each_argument_gets_the_launchers_written_form(self):
        # The table of the launcher's own quoting (tests/win/command_line/
        # quote_test.cpp): the harness writes every program's line the same way.
        cases = [
            ('say "hi"', '"say \\"hi\\""'),
            ("C:\\Some Folder\\", '"C:\\Some Folder\\\\"'),
            ('a\\\\"b', '"a\\\\\\\\\\"b"'),
            ("C:\\dir\\sub\\", "C:\\dir\\sub\\"),
            ("", '""'),
            (" ", '" "'),
            ("a\tb", '"a\tb"'),
            ("a\nb", '"a\nb"'),
            ("a\vb", '"a\vb"'),
            ('"', '"\\""'),
            ("a\\b c", '"a\\b c"'),
            ("\\\\server\\share", "\\\\server\\share"),
            ("a b\\\\", '"a b\\\\\\\\"'),
            ('\\"', '"\\\\\\""'),
            ("\\", "\\"),
            ("\u00e9\u4e2d\U0001f600", "\u00e9\u4e2d\U0001f600"),
            ("\r\f=%^&|<>", "\r\f=%^&|<>"),
        ]
        for argument, written in cases:
            with self.subTest(argument=argument):
                self.assertEqual(programs.quote_arg(argument), written)
        self.assertEqual(programs.command_line("C:\\a b\\p.exe", ["x", ""]), '"C:\\a b\\p.exe" x ""')


class ArchiveReader(unittest.TestCase):

    def test_the_reader_walks_what_the_writer_wrote(self):
        entries = [archives.entry("a.exe", b"MZ"), archives.entry("lib\\b.dll", b"", flags=2, extra="second"),
                   archives.entry("c\\d.txt", b"text\n")]
        data = archives.make_archive(entries)
        walked = archives.read_table(data)
        self.assertEqual([(e.name, e.flags, e.size, e.extra) for e in walked],
                         [("a.exe", 0, 2, None), ("lib\\b.dll", 2, 0, "second"), ("c\\d.txt", 4, 5, None)])
        self.assertEqual([e.checksum for e in walked], [archives.checksum_of(b"MZ"), 1, archives.checksum_of(b"text\n")])
        ts, ss, s0, s1 = archives.layout(data)
        self.assertEqual(data[s1:], b"\0" + (s1 + 1).to_bytes(8, "little"))

    def test_the_reader_stops_where_the_table_is_damaged(self):
        good = archives.make_archive([archives.entry("a.exe", b"MZ"), archives.entry("b.dll", b"x")])
        first = archives.read_table(good)[1].offset
        cases = [
            ("unknown flags", archives.put(good, first, "<I", 8), 1),
            ("an empty name", archives.put(good, first + 16, "<H", 0), 1),
            ("a table size past the archive", archives.put(good, 0, "<Q", len(good)), 0),
            ("fifteen bytes", good[:15], 0),
        ]
        for label, data, count in cases:
            with self.subTest(label):
                self.assertEqual(len(archives.read_table(data)), count)


class ArchiveWriter(unittest.TestCase):

    def test_the_layouts_numbers_are_those_of_the_shared_header(self):
        text = (paths.SOURCE / "format" / "archive.h").read_text()
        shared = {name: int(value, 0) for name, value in
                  re.findall(r"^constexpr \w+ (\w+) = (0x[0-9A-Fa-f]+|[0-9]+);", text, re.M)}
        ours = {"ENTRY_FLAG_EXTRA_STRING": archives.SECOND_STRING, "ENTRY_FLAG_LAST": archives.LAST,
                "ENTRY_FLAGS_KNOWN": archives.FLAGS_KNOWN, "ARCHIVE_HEADER_BYTES": archives.HEADER.size,
                "ENTRY_FIXED_BYTES": archives.ENTRY_FIXED.size, "ENTRY_NAME_MAX_UNITS": archives.NAME_MAX_UNITS}
        self.assertEqual({name: shared.get(name) for name in ours}, ours)

    def test_the_writer_writes_a_folder_byte_for_byte_as_the_packer_does(self):
        # The packer's order and stream, the writer's header, table and tail;
        # one content's CRC-32 is 0, which both store as 1.
        d = paths.scratch("harness-writer")
        files = {"Main.exe": paths.probe_exe().read_bytes(), "zero.bin": b"\x9d\x0a\xd9\x6d",
                 "empty.bin": b"", "sub/\u00e9\u65e5 \U0001f600.txt": b"text\n" * 100}
        self.assertEqual(archives.crc32(files["zero.bin"]), 0)
        for name, data in files.items():
            (d / "app" / name).parent.mkdir(parents=True, exist_ok=True)
            (d / "app" / name).write_bytes(data)
        packed = packer.pack_archive(d / "app", "Main.exe", d / "a.bin").read_bytes()
        walked = archives.read_table(packed)
        self.assertEqual(sorted(e.name.replace("\\", "/") for e in walked), sorted(files))
        entries = [archives.entry(e.name, files[e.name.replace("\\", "/")]) for e in walked]
        self.assertEqual(archives.make_archive(entries, stream=archives.stream_of(packed)), packed)
        self.assertIn(("zero.bin", 1), [(e.name, e.checksum) for e in walked])


if __name__ == "__main__":
    unittest.main()
