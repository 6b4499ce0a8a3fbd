#!/usr/bin/env python3
"""release-archive.py FOLDER OUT.tar.gz|OUT.zip EPOCH

Writes FOLDER (with FOLDER's own name as the top folder) into one archive
that depends on nothing but the files' content and modes: entries in byte
order of their names, every time EPOCH, owner 0, modes 0755 (folders and
executables) or 0644, no user or host names, no time in the gzip header.
"""
import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def entries(folder):
    """(name in the archive, path, is folder) of FOLDER and all below it, sorted."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top, folder, True)]
    for here, dirs, files in os.walk(folder):
        rel = os.path.relpath(here, folder)
        for n in dirs + files:
            path = os.path.join(here, n)
            name = top + "/" + (n if rel == "." else rel.replace(os.sep, "/") + "/" + n)
            found.append((name, path, os.path.isdir(path)))
    return sorted(found, key=lambda e: e[0].encode())


def mode_of(path, is_dir):
    if is_dir or os.stat(path).st_mode & stat.S_IXUSR:
        return 0o755
    return 0o644


def write_tar_gz(folder, out, epoch):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, path, is_dir in entries(folder):
            info = tarfile.TarInfo(name + ("/" if is_dir else ""))
            info.mtime = epoch
            info.mode = mode_of(path, is_dir)
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if is_dir:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                with open(path, "rb") as f:
                    data = f.read()
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    with open(out, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=f, mtime=epoch) as gz:
            gz.write(raw.getvalue())


def write_zip(folder, out, epoch):
    when = time.gmtime(max(epoch, 315532800))[:6]   # a zip's dates start in 1980
    with zipfile.ZipFile(out, "w") as z:
        for name, path, is_dir in entries(folder):
            info = zipfile.ZipInfo(name + ("/" if is_dir else ""), date_time=when)
            info.create_system = 3   # Unix, so that the modes below count
            info.external_attr = ((stat.S_IFDIR if is_dir else stat.S_IFREG) | mode_of(path, is_dir)) << 16
            if is_dir:
                info.external_attr |= 0x10   # MS-DOS directory
                z.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    folder, out, epoch = argv[1], argv[2], int(argv[3])
    if out.endswith(".tar.gz"):
        write_tar_gz(folder, out, epoch)
    elif out.endswith(".zip"):
        write_zip(folder, out, epoch)
    else:
        sys.stderr.write("release-archive.py: %s: neither .tar.gz nor .zip\n" % out)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
