"""Small tmpfs volumes mounted as Wine drives, to fill up or make read-only;
they need root."""

import os
import pathlib
import subprocess
import tempfile

from . import paths, wine


def link_free_drive_letter(target):
    """Links the first free drive letter of the prefix to target; returns the
    letter. Tests running at once may pick at the same moment, so a letter
    is taken by creating its link, never by looking first."""
    for letter in "tsrqponmlkjihgf":
        try:
            (wine.PREFIX / "dosdevices" / (letter + ":")).symlink_to(target)
            return letter
        except FileExistsError:
            continue
    raise RuntimeError("no free drive letter in the prefix")


class MountedDrive:
    """A small tmpfs mounted as a Wine drive."""

    def __init__(self, size):
        (paths.OUT / "e2e").mkdir(parents=True, exist_ok=True)
        self.mount_point = pathlib.Path(tempfile.mkdtemp(prefix="orvane-drive-", dir=paths.OUT / "e2e"))
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                        str(self.mount_point)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
        self.letter = link_free_drive_letter(self.mount_point)
        self.link = wine.PREFIX / "dosdevices" / (self.letter + ":")

    def win(self, rest=""):
        return self.letter.upper() + ":\\" + rest

    def unix(self, rest=""):
        return self.mount_point / rest.replace("\\", "/")

    def free_bytes(self):
        s = os.statvfs(self.mount_point)
        return s.f_bavail * s.f_frsize

    def fill(self, name="filler"):
        """Writes zeros into `name` on the volume until no block is free."""
        with open(self.unix(name), "ab") as f:
            f.write(b"\0" * self.free_bytes())

    def read_only(self):
        subprocess.run(["mount", "-o", "remount,ro", str(self.mount_point)], check=True)

    def remove(self):
        self.link.unlink(missing_ok=True)
        subprocess.run(["umount", str(self.mount_point)], check=False)
        try:
            self.mount_point.rmdir()
        except OSError:
            pass


def can_mount():
    if os.geteuid() != 0:
        return False
    d = tempfile.mkdtemp(prefix="orvane-mount-check-")
    try:
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", d],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            subprocess.run(["umount", d])
        return r.returncode == 0
    finally:
        os.rmdir(d)
