#!/usr/bin/env python3
"""Packs a release Brellow.exe for download.

Checks the executable first (stripped, statically linked, its icons, version
information and manifest linked in, no import Windows 5.1 SP3 lacks), then writes OUT/Brellow-VERSION-windows-ARCH.zip holding
one folder with Brellow.exe, README.txt (what it is and where it comes from),
SHA256SUMS.txt and LICENSES.txt, and beside it the zip's own .sha256 file.
The zip is the same for the same executable and commit: entries are sorted and
dated with the commit's time.
"""
import argparse
import hashlib
import importlib.util
import os
import re
import string
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Resource types a user's copy must carry (winuser.h numbers).
REQUIRED_RESOURCES = {3: "icons", 14: "icon group", 16: "version information", 24: "manifest"}
# The licences of what is linked into the program besides our own code:
# Debian's copyright files of those packages.
LICENCE_FILES = [
    ("zlib", "/usr/share/doc/libz-mingw-w64/copyright"),
    ("JSON for Modern C++ (nlohmann/json)", "/usr/share/doc/nlohmann-json3-dev/copyright"),
    ("the MinGW-w64 run-time and POSIX threads (winpthreads)",
     "/usr/share/doc/mingw-w64-common/copyright"),
    ("the GCC run-time libraries (libgcc, libstdc++; GCC Runtime Library Exception)",
     "/usr/share/doc/gcc-mingw-w64-base/copyright"),
]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def git(source, *args):
    try:
        return subprocess.run(["git", "-C", source, *args], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def compiler_text(compiler):
    """The compiler and, where a Debian package installed it, that package and version."""
    try:
        first = subprocess.run([compiler, "--version"], check=True, capture_output=True,
                               text=True).stdout.splitlines()[0]
    except (OSError, subprocess.CalledProcessError, IndexError):
        first = os.path.basename(compiler)
    try:
        owner = subprocess.run(["dpkg-query", "-S", os.path.realpath(compiler)], check=True,
                               capture_output=True, text=True).stdout.split(":")[0]
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", owner], check=True,
                                 capture_output=True, text=True).stdout
        return f"{first}, Debian package {owner} {version}"
    except (OSError, subprocess.CalledProcessError):
        return first


def check_executable(exe, objdump):
    """Faults of the executable as a user would get it."""
    faults = []
    header = subprocess.run([objdump, "-f", exe], check=True, capture_output=True, text=True).stdout
    if "HAS_SYMS" in header or "HAS_DEBUG" in header:
        faults.append("not stripped (symbols or debug information)")
    sections = subprocess.run([objdump, "-h", exe], check=True, capture_output=True, text=True).stdout
    if ".debug" in sections:
        faults.append("has debug sections")
    private = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    # Resource types are the top level of the resource directory: three spaces in.
    types = {int(m.group(1), 16)
             for m in re.finditer(r"^\S+ {3}Entry: ID: 0x([0-9a-fA-F]+)", private, re.M)}
    for number, what in REQUIRED_RESOURCES.items():
        if number not in types:
            faults.append(f"no {what} resource (type {number})")
    if re.search(r"^\s*DLL Name:\s*(libstdc\+\+|libgcc|libwinpthread|zlib)", private, re.M | re.I):
        faults.append("needs a compiler run-time or zlib DLL: not statically linked")
    # The same check as the tests' one: nothing Windows 5.1 SP3 lacks.
    checker = importlib.util.spec_from_file_location(
        "check_imports", os.path.join(HERE, "..", "tools", "check-imports.py"))
    check_imports = importlib.util.module_from_spec(checker)
    checker.loader.exec_module(check_imports)
    faults += check_imports.check(exe, objdump, check_imports.read_allowlist(check_imports.DEFAULT_ALLOWLIST))
    return faults


def readme_text(args, exe_size, commit, dirty):
    with open(os.path.join(HERE, "README.txt.in"), encoding="utf-8") as f:
        template = string.Template(f.read())
    if args.preset:
        how = (f"cmake --preset {args.preset} && cmake --build --preset {args.preset}\n"
               f"  (the presets are in the source's CMakePresets.json)")
    else:
        how = f"a {args.build_type} build of the source's CMake project"
    source = f"commit {commit}" if commit else "a source tree outside git"
    if dirty:
        source += ", with local changes not yet committed"
    bits = "64-bit Windows" if args.arch == "x86_64" else "32-bit or 64-bit Windows"
    return template.substitute(
        version=args.version, arch=args.arch, windows=bits, size=f"{exe_size:,}",
        source=source, how=how, compiler=compiler_text(args.compiler), zlib=args.zlib)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--arch", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--zlib", required=True)
    parser.add_argument("--build-type", default="Release")
    parser.add_argument("--preset", default="")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    faults = check_executable(args.exe, args.objdump)
    if faults:
        for fault in faults:
            print(f"{args.exe}: {fault}", file=sys.stderr)
        return 1

    commit = git(args.source, "rev-parse", "HEAD")
    dirty = bool(commit and git(args.source, "status", "--porcelain", "--untracked-files=no"))
    stamp = int(git(args.source, "log", "-1", "--format=%ct") or os.environ.get("SOURCE_DATE_EPOCH", 0))
    date = time.gmtime(max(stamp, 315532800))[:6]  # a zip holds no date before 1980

    name = f"Brellow-{args.version}-windows-{args.arch}"
    exe_size = os.path.getsize(args.exe)
    with open(args.exe, "rb") as f:
        exe = f.read()
    licences = []
    for what, path in LICENCE_FILES:
        with open(path, encoding="utf-8") as f:
            licences.append(f"==== {what} ({os.path.basename(os.path.dirname(path))})\n\n{f.read()}")
    members = {
        "Brellow.exe": exe,
        "LICENSES.txt": "\n\n".join(licences).encode("utf-8"),
        "README.txt": readme_text(args, exe_size, commit, dirty).encode("utf-8"),
        "SHA256SUMS.txt": f"{hashlib.sha256(exe).hexdigest()}  Brellow.exe\n".encode("ascii"),
    }

    os.makedirs(args.out, exist_ok=True)
    package = os.path.join(args.out, name + ".zip")
    with zipfile.ZipFile(package + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for member in sorted(members):
            info = zipfile.ZipInfo(f"{name}/{member}", date_time=date)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            data = members[member]
            if member in ("README.txt", "LICENSES.txt"):  # Windows line ends for Notepad
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            z.writestr(info, data)
    with zipfile.ZipFile(package + ".part") as z:
        bad = z.testzip()
        if bad is not None:
            print(f"{package}: {bad} does not read back", file=sys.stderr)
            return 1
    os.replace(package + ".part", package)
    with open(package + ".sha256", "w", encoding="ascii") as f:
        f.write(f"{sha256(package)}  {os.path.basename(package)}\n")
    print(f"{package}: Brellow.exe {exe_size:,} bytes, zip {os.path.getsize(package):,} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
