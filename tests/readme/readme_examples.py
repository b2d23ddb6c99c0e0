#!/usr/bin/env python3
"""Runs the README's examples as a reader would, so that the README cannot go stale.

Each case below names a fenced block of README.md by the heading it stands under; the block's
text is run as it is written, in a copy of the source tree (so that this test's own build tree is
never reconfigured under it). The README's test command itself is left to CI, which runs it as
written (it would start this test again).

    readme_examples.py SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

SOURCE = Path(sys.argv[1]).resolve()
WORK = Path(sys.argv[2]).resolve()
TREE = WORK / "tree"
STAGE = WORK / "stage"  # DESTDIR of the install steps
CONSUMER = WORK / "greek"


def fenced_blocks(markdown):
    """Yields (heading, language, text) for every fenced block, under its nearest heading."""
    heading = ""
    for match in re.finditer(r"^(#+) ([^\n]*)$|^```(\w*)\n(.*?)^```$", markdown, re.M | re.S):
        if match.group(1):
            heading = match.group(2)
        else:
            yield heading, match.group(3), match.group(4)


BLOCKS = list(fenced_blocks((SOURCE / "README.md").read_text(encoding="utf-8")))


def block(heading, language, index=0):
    found = [text for h, lang, text in BLOCKS if h == heading and lang == language]
    if len(found) <= index:
        sys.exit(f"README.md has no {language} block number {index + 1} under '{heading}'")
    return found[index]


def run(script, cwd, env=None):
    """Runs a block with bash -e, standard input empty; returns (stdout, stderr)."""
    environment = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="4", **(env or {}))
    done = subprocess.run(["bash", "-e", "-c", script], cwd=cwd, env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"this block failed ({done.returncode}) in {cwd}:\n{script}\n"
                 f"{done.stdout}\n{done.stderr}")
    return done.stdout, done.stderr


def check(condition, message):
    if not condition:
        sys.exit(message)


def copy_tree():
    shutil.rmtree(WORK, ignore_errors=True)
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = SOURCE / name
        if source.is_file():
            (TREE / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, TREE / name)
    # As in CI's fresh clone, which runs `npm ci --prefix web` before anything else.
    if (SOURCE / "web" / "node_modules").is_dir():
        (TREE / "web" / "node_modules").symlink_to(SOURCE / "web" / "node_modules")


def build_and_convert_the_example():
    converted = TREE / "examples" / "odyssey.html"
    converted.unlink()
    run(block("polyref", "sh", 0), TREE)
    check(converted.read_bytes() == (SOURCE / "examples" / "odyssey.html").read_bytes(),
          "the first command converted examples/odyssey.txt differently")


def install():
    run(block("Installing", "sh"), TREE, {"DESTDIR": str(STAGE)})
    prefix = STAGE / "usr" / "local"
    for installed in ["bin/polyref", "include/polyref/polyref.hpp", "lib/libpolyref.a",
                      "lib/cmake/polyref/polyrefConfig.cmake", "share/man/man1/polyref.1.gz"]:
        check((prefix / installed).is_file(), f"the install steps left out {installed}")
    release = TREE / "build" / "release"
    check(not (release / "CTestTestfile.cmake").exists(), "the install steps configured tests")
    check(not (release / "fuzz").exists(), "the install steps configured the fuzz targets")
    check(not (release / "bench").exists(), "the install steps configured the benchmarks")


def use_the_engine_in_another_program():
    CONSUMER.mkdir()
    (CONSUMER / "CMakeLists.txt").write_text(block("The engine in other programs", "cmake"))
    (CONSUMER / "greek.cpp").write_text(block("The engine in other programs", "cpp"))
    output, errors = run(block("The engine in other programs", "sh"), CONSUMER,
                         {"CMAKE_PREFIX_PATH": str(STAGE / "usr" / "local")})
    check("CMake Warning" not in errors, f"CMake warned about the example project:\n{errors}")
    expected = "&#x1f04;&nu;&delta;&rho;&alpha; &mu;&omicron;&iota;"
    check(output.endswith(expected), f"the example program wrote '{output[-200:]}'")


copy_tree()
for step in [build_and_convert_the_example, install, use_the_engine_in_another_program]:
    step()
    print(f"ok: {step.__name__.replace('_', ' ')}")
