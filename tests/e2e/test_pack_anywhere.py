"""Packing with nothing but the packer and its kit: an installed copy, run
from elsewhere with a PATH that leads nowhere, makes a launcher that starts
under Wine; and a launcher signed afterwards still starts and verifies."""

import os
import shutil
import subprocess
import unittest

from harness import packer, paths, programs
from harness import pe

DEMO_APP = paths.OUT / "demo-app"
DEMO_MAIN = "QuillfenLauncher.exe"


def bare_env(**extra):
    """The environment of a machine with no programs at all on its PATH."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVANE_")}
    env["PATH"] = "/nonexistent"
    env.update(extra)
    return env


def run_demo(exe):
    r = programs.run(exe, ["--report"])
    return r.code, r.stdout


class InstalledPacker(unittest.TestCase):
    def test_installed_copy_packs_from_anywhere_with_nothing_on_path(self):
        d = paths.scratch("pack-anywhere")
        prefix = d / "prefix"
        cmake = shutil.which("cmake")
        r = subprocess.run([cmake, "--install", str(paths.OUT / "host"), "--prefix", str(prefix)],
                           capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        elsewhere = d / "elsewhere"
        elsewhere.mkdir()
        product = packer.unique_product()
        packer.note_cache(product)
        for label, pack_program, env in (("installed", prefix / "bin" / "orvane-pack", bare_env()),
                                   ("in the tree", paths.PACK, bare_env())):
            with self.subTest(label):
                out = elsewhere / f"{label.replace(' ', '-')}.exe"
                r = subprocess.run([str(pack_program), "build", "--app-dir", str(DEMO_APP), "--main", DEMO_MAIN,
                                    "-o", out.name, "--company", "Brindlewick", "--product", product,
                                    "--version", "0.1.1.0"], cwd=elsewhere, env=env, capture_output=True)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                code, stdout = run_demo(out)
                self.assertEqual(code, 0)
                self.assertIn(b"QuillfenLauncher (assets version 0.1.1.0)", stdout)
        self.assertEqual((elsewhere / "installed.exe").read_bytes(), (elsewhere / "in-the-tree.exe").read_bytes())


class Signing(unittest.TestCase):
    """osslsigncode with a certificate made for the test: the signature goes
    after the last section, where list and verify do not look."""

    def test_signed_launcher_starts_lists_and_verifies(self):
        for tool in ("osslsigncode", "openssl"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} not installed (scripts/setup installs it)")
        d = paths.scratch("signing")
        product = packer.unique_product()
        exe = packer.build(d / "unsigned.exe", app_dir=DEMO_APP, main=DEMO_MAIN, product=product)
        key, cert = d / "key.pem", d / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                        "-out", str(cert), "-days", "2", "-subj", "/CN=orvane test signer"],
                       check=True, capture_output=True)
        signed = d / "signed.exe"
        r = subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-n", "Quillfen",
                            "-h", "sha256", "-in", str(exe), "-out", str(signed)], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(signed)],
                           capture_output=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn(b"MISMATCH", r.stdout)

        img = pe.parse(signed.read_bytes())
        security_rva, security_size = img.directory(pe.DIR_SECURITY)
        self.assertEqual(security_rva, img.end_of_sections(), "the certificate table follows the last section")
        self.assertGreater(security_size, 0)
        for command in ("list", "verify"):
            with self.subTest(command):
                a = packer.pack(command, exe)
                b = packer.pack(command, signed)
                self.assertEqual((b.code, b.err), (0, ""))
                self.assertEqual(b.out.replace("signed.exe", "unsigned.exe"), a.out)
        code, stdout = run_demo(signed)
        self.assertEqual(code, 0)
        self.assertIn(b"QuillfenLauncher (assets version 0.1.1.0)", stdout)


def tearDownModule():
    packer.remove_caches()


if __name__ == "__main__":
    unittest.main()
