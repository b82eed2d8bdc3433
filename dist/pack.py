#!/usr/bin/env python3
"""Packs a release Brellow.exe and its console twin Brellow.com for download.

Checks the executables first (stripped, statically linked, its icons, version
information and manifest linked in, the window or the console subsystem, no
import Windows 5.1 SP3 lacks, and for i686 no instruction a P5-class processor
lacks), then writes OUT/Brellow-VERSION-windows-ARCH.zip holding one folder
with Brellow.exe, Brellow.com, README.txt (what it is and where it comes from),
SHA256SUMS.txt and LICENSES.txt, and beside it the zip's own .sha256 file.

The zip is the same bytes for the same commit: entries are sorted and dated
with SOURCE_DATE_EPOCH, by default the time of the source's last commit, and
the programs' PE time stamp is that same time (the link sets it,
tools/source-date-link.sh; a program linked under an older commit and not
linked again since gets it here).
"""
import argparse
import hashlib
import os
import re
import runpy
import string
import struct
import subprocess
import sys
import time
import types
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


def load_tool(name, file):
    # The tools' file names hold hyphens, which no import statement takes.
    return types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, "..", "tools", file),
                                                  run_name=name))


# The PE subsystem each program must have (winnt.h: IMAGE_SUBSYSTEM_WINDOWS_GUI,
# IMAGE_SUBSYSTEM_WINDOWS_CUI), as objdump -p prints it.
SUBSYSTEMS = {"window": 2, "console": 3}


def check_executable(exe, objdump, arch, subsystem):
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
    found = re.search(r"^Subsystem\s+([0-9a-fA-F]+)", private, re.M)
    if not found or int(found.group(1), 16) != SUBSYSTEMS[subsystem]:
        faults.append(f"not a {subsystem}-subsystem program")
    # The same checks as the tests' ones: nothing Windows 5.1 SP3 lacks, and
    # on i686 nothing a P5-class processor lacks.
    check_imports = load_tool("check_imports", "check-imports.py")
    faults += check_imports.check(exe, objdump, check_imports.read_allowlist(check_imports.DEFAULT_ALLOWLIST))
    if arch == "i686":
        # With the linker's map beside the program: the toolchain's prebuilt
        # run-time libraries are only reported (tools/p6-prebuilt-libraries.txt).
        check_instructions = load_tool("check_instructions", "check-instructions.py")
        if not os.path.isfile(exe + ".map"):
            faults.append(f"no linker map {exe}.map for the instruction check")
        else:
            faults += check_instructions.check(
                exe, objdump, map_path=exe + ".map",
                prebuilt=check_instructions.read_prebuilt(check_instructions.DEFAULT_PREBUILT))
    return faults


def source_date(source):
    """SOURCE_DATE_EPOCH where set, else the time of the source's last commit, else 0."""
    value = os.environ.get("SOURCE_DATE_EPOCH") or git(source, "log", "-1", "--format=%ct")
    return int(value or 0)


def stamped(exe, stamp):
    """The executable's bytes with STAMP as the time stamp of its PE header."""
    data = bytearray(exe)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    struct.pack_into("<I", data, header + 8, stamp & 0xFFFFFFFF)  # IMAGE_FILE_HEADER.TimeDateStamp
    return bytes(data)


def readme_text(args, exe_size, console_size, commit, dirty):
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
    if args.arch == "x86_64":
        # There is no 64-bit Windows 5.1: the first x64 Windows is 5.2.
        windows = ("64-bit Windows, from Windows XP Professional x64 Edition and\n"
                   "Windows Server 2003 x64 (version 5.2) on")
        oldest = "the first 64-bit Windows"
        cpu_check = ""
    else:
        # The toolchain's prebuilt run-time libraries are built for pentiumpro
        # (tools/p6-prebuilt-libraries.txt): the program needs a P6.
        windows = ("32-bit or 64-bit Windows, from Windows XP SP3 (version 5.1)\n"
                   "on, on a Pentium Pro, Pentium II or later processor")
        oldest = "Windows XP SP3"
        cpu_check = ("\n\nIt also checks that the programs' own code holds no instruction that a\n"
                     "Pentium (P5) lacks. The compiler's run-time libraries linked in are\n"
                     "built for the Pentium Pro (P6), though, so the programs need a P6-class\n"
                     "processor.")
    return template.substitute(
        version=args.version, arch=args.arch, windows=windows, oldest=oldest, cpu_check=cpu_check,
        size=f"{exe_size:,}", console_size=f"{console_size:,}",
        source=source, how=how, compiler=compiler_text(args.compiler),
        compression=f"zlib {args.zlib}" + (f" and ISA-L {args.isal}" if args.isal else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="Brellow.exe, the window program")
    parser.add_argument("--console", required=True, help="Brellow.com, its console twin")
    parser.add_argument("--arch", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--zlib", required=True)
    parser.add_argument("--isal", default="", help="the version of ISA-L linked in, if it is")
    parser.add_argument("--isal-copyright", default="", help="its source package's copyright file")
    parser.add_argument("--build-type", default="Release")
    parser.add_argument("--preset", default="")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    faults = [f"{args.exe}: {fault}" for fault in
              check_executable(args.exe, args.objdump, args.arch, "window")]
    faults += [f"{args.console}: {fault}" for fault in
               check_executable(args.console, args.objdump, args.arch, "console")]
    if faults:
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1

    commit = git(args.source, "rev-parse", "HEAD")
    dirty = bool(commit and git(args.source, "status", "--porcelain", "--untracked-files=no"))
    stamp = source_date(args.source)
    date = time.gmtime(max(stamp, 315532800))[:6]  # a zip holds no date before 1980

    name = f"Brellow-{args.version}-windows-{args.arch}"
    with open(args.exe, "rb") as f:
        exe = stamped(f.read(), stamp)
    with open(args.console, "rb") as f:
        console = stamped(f.read(), stamp)
    exe_size = len(exe)
    licences = []
    for what, path in LICENCE_FILES:
        with open(path, encoding="utf-8") as f:
            licences.append(f"==== {what} ({os.path.basename(os.path.dirname(path))})\n\n{f.read()}")
    if args.isal:
        with open(args.isal_copyright, encoding="utf-8") as f:
            licences.append(f"==== ISA-L, Intel's Intelligent Storage Acceleration Library "
                            f"(libisal {args.isal})\n\n{f.read()}")
    members = {
        "Brellow.com": console,
        "Brellow.exe": exe,
        "LICENSES.txt": "\n\n".join(licences).encode("utf-8"),
        "README.txt": readme_text(args, exe_size, len(console), commit, dirty).encode("utf-8"),
        "SHA256SUMS.txt": (f"{hashlib.sha256(console).hexdigest()}  Brellow.com\n"
                           f"{hashlib.sha256(exe).hexdigest()}  Brellow.exe\n").encode("ascii"),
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
    print(f"{package}: Brellow.exe {exe_size:,} bytes, Brellow.com {len(console):,} bytes, "
          f"zip {os.path.getsize(package):,} bytes, dated {time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(stamp))} UTC")
    print(f"{sha256(package)}  {os.path.basename(package)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
