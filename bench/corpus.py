"""The benchmark's workload: make-corpus's tree, its manifest, the decoded
stream (contents back to back in manifest order) and its compressed stream,
each made once and reused while the tree's digest stays the same."""

import os
import pathlib
import re
import shutil
import subprocess

import archive_file


class Corpus:
    def __init__(self, root, tools, main_exe, small):
        self.root = pathlib.Path(root)
        self.tree = self.root / "tree"
        self.manifest = self.root / "manifest.tsv"
        self.content = self.root / "content.raw"
        self.tools = pathlib.Path(tools)
        self.main_exe = main_exe
        self.small = small
        self.report = ""

    def make(self):
        """Runs make-corpus unless the tree is there; keeps its report."""
        report_path = self.root / "make-corpus.txt"
        if not (self.manifest.exists() and report_path.exists() and self.content.exists()):
            if self.root.exists():
                shutil.rmtree(self.root)
            self.root.mkdir(parents=True)
            cmd = [str(self.tools / "make-corpus"), "--main", str(self.main_exe),
                   "--manifest", str(self.manifest), str(self.tree)]
            if self.small:
                cmd.insert(1, "--small")
            r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True)
            report_path.write_bytes(r.stdout)
            archive_file.write_content(self.tree, archive_file.read_manifest(self.manifest), self.content)
        self.report = report_path.read_text()
        self.entries = archive_file.read_manifest(self.manifest)
        self.total = sum(e.size for e in self.entries)
        return self

    @property
    def tree_digest(self):
        m = re.search(r"tree sha256 ([0-9a-f]+)", self.report)
        return m.group(1) if m else "unknown"

    @property
    def summary(self):
        return self.report.strip().splitlines()[-1] if self.report else ""

    def stream(self, level, window_log, content_size=False):
        """The compressed stream of the contents, cached by its settings."""
        name = "stream-l%d-w%d%s.zst" % (level, window_log, "-size" if content_size else "")
        path = self.root / name
        if not path.exists():
            tmp = path.with_suffix(".tmp")
            archive_file.compress_content(str(self.content), str(tmp), level, window_log, content_size)
            os.replace(tmp, path)
        return path

    def tar_zst(self, level):
        """`tar --sort=name` of the tree compressed with zstd at `level` and
        --long=27 (the packer figure's reference), cached."""
        path = self.root / ("tree-l%d-long27.tar.zst" % level)
        if not path.exists():
            tmp = path.with_suffix(".tmp")
            ultra = "--ultra " if level > 19 else ""
            subprocess.run(["tar", "--sort=name", "-I", "zstd -q -T0 %s-%d --long=27" % (ultra, level),
                            "-cf", str(tmp), "-C", str(self.tree), "."], check=True)
            os.replace(tmp, path)
        return path
