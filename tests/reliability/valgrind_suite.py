#!/usr/bin/env python3
"""Runs the test programs of a built tree under valgrind memcheck.

    valgrind_suite.py <build dir> [-j N] [-R regex]

Each test program that CTest knows runs once, with all its test cases in one
process (CTest would start one valgrind per GoogleTest case, which costs a
second each), in the working directory and environment of its tests.  Tests
whose command is a script or an interpreter are left out: valgrind would
check the interpreter.  -R keeps the programs that have a test whose name
matches.  Any invalid access, use of uninitialised memory or leak (definite,
indirect or possible) fails the program; reports go to
<build dir>/valgrind/<program>.log.  For CTest's own per-case memcheck run,
see valgrind_suite.sh.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


# Programs that only interpret a test script; valgrind would check them, not
# the project's code.
INTERPRETERS = re.compile(r"^(sh|bash|dash|python[0-9.]*|perl|cmake|ctest)$")


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def programs(build, pattern):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(out)["tests"]:
        cmd = test.get("command")
        if not cmd or not is_elf(cmd[0]) or INTERPRETERS.match(os.path.basename(cmd[0])):
            continue
        if pattern and not re.search(pattern, test["name"]):
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        gtest = any(a.startswith("--gtest_filter") for a in cmd[1:])
        # GoogleTest cases share one run of their program; other tests keep
        # their arguments.
        key = (cmd[0],) if gtest else tuple(cmd)
        if key not in found:
            found[key] = {
                "command": [cmd[0]] if gtest else cmd,
                "cwd": props.get("WORKING_DIRECTORY", build),
                "env": props.get("ENVIRONMENT", []),
            }
    return list(found.values())


def run(prog, valgrind, logdir, timeout):
    name = os.path.basename(prog["command"][0])
    if len(prog["command"]) > 1:
        name += "." + re.sub(r"[^A-Za-z0-9_.-]+", "_", "_".join(prog["command"][1:]))[-60:]
    log = os.path.join(logdir, name + ".log")
    env = dict(os.environ)
    for item in prog["env"]:
        k, _, v = item.partition("=")
        env[k] = v
    cmd = [valgrind, "--error-exitcode=101", "--leak-check=full",
           "--show-leak-kinds=definite,indirect,possible",
           "--errors-for-leak-kinds=definite,indirect,possible",
           "--num-callers=30", "--suppressions=" + os.path.join(HERE, "valgrind.supp"),
           "--log-file=" + log] + prog["command"]
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, cwd=prog["cwd"], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        code, output = p.returncode, p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        code, output = "timeout", ""
    return name, code, time.monotonic() - start, log, output


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-j", type=int, default=os.cpu_count())
    ap.add_argument("-R", default=None)
    ap.add_argument("--timeout", type=int, default=1200)
    args = ap.parse_args()
    valgrind = shutil.which("valgrind")
    if not valgrind:
        sys.exit("valgrind not found")
    logdir = os.path.join(os.path.abspath(args.build), "valgrind")
    os.makedirs(logdir, exist_ok=True)
    progs = programs(args.build, args.R)
    if not progs:
        sys.exit("no test programs found")
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.j) as pool:
        for name, code, secs, log, output in pool.map(
                lambda p: run(p, valgrind, logdir, args.timeout), progs):
            verdict = "ok" if code == 0 else (
                "MEMORY ERRORS" if code == 101 else "FAILED (%s)" % code)
            print("%-60s %-16s %6.1f s" % (name, verdict, secs), flush=True)
            if code != 0:
                failed += 1
                print(output[-3000:])
                print("  valgrind report: " + log)
    print("%d of %d test programs clean under valgrind" % (len(progs) - failed, len(progs)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
