#!/usr/bin/env python3
"""Times whole processes interleaved: every round runs each command once, in an order that
rotates from round to round, so that a disturbance of the shared machine falls on all of them.

    interleave.py PLAN.json RESULT.json

PLAN is {"warmup": N, "runs": N, "commands": [{"name": ..., "argv": [...], "stdin": PATH,
"stdout": PATH}, ...]} (stdin and stdout optional; stdin defaults to /dev/null, stdout to
/dev/null). RESULT gets, per command, the wall times and the CPU times (user + system of the process
and everything it waited for) of every timed run. (Peak memory is not taken here: a child forked
from this script carries the script's own high-water mark through exec.)
"""

import json
import os
import sys
import time


def run_once(command):
    # The files are opened in the child, inside the timing: truncating an old output is part of
    # every command's cost, as it is when polyref or dd truncates its own output.
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            stdin = os.open(command.get("stdin", os.devnull), os.O_RDONLY)
            stdout = os.open(command.get("stdout", os.devnull),
                             os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            stderr = os.open(os.devnull, os.O_WRONLY)
            os.dup2(stdin, 0)
            os.dup2(stdout, 1)
            os.dup2(stderr, 2)
            os.execvp(command["argv"][0], command["argv"])
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"interleave.py: {command['name']} failed with status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    with open(sys.argv[1]) as f:
        plan = json.load(f)
    commands = plan["commands"]
    results = {c["name"]: {"wall": [], "cpu": []} for c in commands}
    for round_number in range(plan["warmup"] + plan["runs"]):
        shift = round_number % len(commands)
        for command in commands[shift:] + commands[:shift]:
            wall, cpu = run_once(command)
            if round_number >= plan["warmup"]:
                entry = results[command["name"]]
                entry["wall"].append(wall)
                entry["cpu"].append(cpu)
    with open(sys.argv[2], "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
