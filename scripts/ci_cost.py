#!/usr/bin/env python3
"""Prints what a run of the test command (scripts/test.sh) cost, from its logs.

  scripts/ci_cost.py [BUILD_DIR]     default: build/ of this checkout

For each build tree under BUILD_DIR (asan, tsan, fuzz, release, then any
other with a .ninja_log): the CPU-seconds of its compile steps, split into
product, test, benchmark and fuzz-target objects, of its link and other
steps, and the wall time from the first step to the last. A tree built more
than once counts the newest step of each output, so the figures are a clean
build's when the tree was built once, as in CI. Then the ten slowest compile
steps of all trees, the test runs (ctest's own time and the sum of the
cases' times), and the phases of the command (build/phases.txt, written by
scripts/test.sh).

A compile step's CPU time is the compiler's user+sys time logged by the
launcher scripts/compile_cpu.py (compile_cpu.log in the tree) when the log
has the step; otherwise its duration in the ninja log, which is the CPU time
of one compiler process only when the machine had a core for each job. The
trees' lines say how many steps had their CPU logged. Wall time is always
the ninja log's.
"""

import os
import re
import sys

KNOWN_TREES = ["asan", "tsan", "fuzz", "release"]
KINDS = ["product", "test", "bench", "fuzz"]


def fail(message):
    print(f"ci_cost: {message}", file=sys.stderr)
    sys.exit(2)


def entries_of(path):
    """The steps (duration_s, mtime_s, output) of a ninja log, the newest of each output.

    Ninja appends a line per step and rewrites the log in no particular order
    when it compacts it, so a step is known by its output and the time its
    output was written (the log's mtime field, in nanoseconds).
    """
    steps = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        header = f.readline()
        if not header.startswith("# ninja log v"):
            fail(f"{path}: not a ninja log")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4 or not all(x.isdigit() for x in fields[:3]):
                continue
            start, end, mtime, output = int(fields[0]), int(fields[1]), int(fields[2]), fields[3]
            steps[output] = ((end - start) / 1000, mtime / 1e9, output)
    return list(steps.values())


def cpu_log_of(path):
    """The CPU seconds of each output in a compile_cpu.log, the last line of each output."""
    cpu = {}
    if not os.path.isfile(path):
        return cpu
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.rstrip("\n").rsplit("\t", 1)
            if len(fields) != 2:
                continue
            try:
                cpu[fields[0]] = float(fields[1])
            except ValueError:
                continue
    return cpu


def target_of(output):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    return m.group(1) if m else ""


def kind_of(output):
    target = target_of(output)
    if re.search(r"_fuzz$", target):
        return "fuzz"
    if re.search(r"(^|_)bench($|_)", target):
        return "bench"
    if re.search(r"(^|_)test", target):
        return "test"
    return "product"


def is_compile(output):
    return output.endswith((".o", ".gch", ".pch"))


def tree_cost(name, log, cpu_log):
    entries = entries_of(log)
    cpu = cpu_log_of(cpu_log)
    cost = {"name": name, "objects": 0, "logged": 0, "link": 0.0, "wall": 0.0, "slowest": []}
    for kind in KINDS:
        cost[kind] = 0.0
        cost[kind + "_n"] = 0
    written = [(m - d, m) for d, m, _ in entries if m > 0]
    if written:
        cost["wall"] = max(m for _, m in written) - min(s for s, _ in written)
    for seconds, _, output in entries:
        if is_compile(output):
            if output in cpu:
                seconds = cpu[output]
                cost["logged"] += 1
            kind = kind_of(output)
            cost[kind] += seconds
            cost[kind + "_n"] += 1
            cost["objects"] += 1
            cost["slowest"].append((seconds, name, output))
        elif not output.endswith("verify_globs"):
            cost["link"] += seconds
    return cost


def ctest_cost(path):
    """ctest's wall time, the number of cases and the sum of their times."""
    total, cases, case_seconds = None, 0, 0.0
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.search(r"Test +#\d+: .* ([0-9.]+) sec$", line.rstrip())
            if m:
                cases += 1
                case_seconds += float(m.group(1))
                continue
            m = re.match(r"Total Test time \(real\) = +([0-9.]+) sec", line.strip())
            if m:
                total = float(m.group(1))
    return total, cases, case_seconds


def minutes(seconds):
    return f"{seconds / 60:.1f} min"


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        fail("usage: scripts/ci_cost.py [BUILD_DIR]")
    build = argv[1] if len(argv) == 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build")
    if not os.path.isdir(build):
        fail(f"{build}: no such build directory")
    names = [n for n in KNOWN_TREES if os.path.isfile(os.path.join(build, n, ".ninja_log"))]
    names += sorted(n for n in os.listdir(build) if n not in names and
                    os.path.isfile(os.path.join(build, n, ".ninja_log")))
    if not names:
        fail(f"{build}: no build tree with a .ninja_log")

    trees = [tree_cost(n, os.path.join(build, n, ".ninja_log"),
                       os.path.join(build, n, "compile_cpu.log")) for n in names]
    print("Builds (CPU-seconds of compile steps by kind; link steps; wall time of the run)")
    print(f"{'tree':<9}{'objects':>8}{'product':>10}{'test':>10}{'bench':>9}{'fuzz':>9}"
          f"{'all':>10}{'link':>8}{'wall':>9}  test/product")
    for t in trees:
        compile_cpu = sum(t[k] for k in KINDS)
        ratio = f"{t['test'] / t['product']:.2f}" if t["product"] > 0 and t["test"] > 0 else "-"
        print(f"{t['name']:<9}{t['objects']:>8}{t['product']:>10.0f}{t['test']:>10.0f}"
              f"{t['bench']:>9.0f}{t['fuzz']:>9.0f}{compile_cpu:>10.0f}{t['link']:>8.0f}"
              f"{t['wall']:>8.0f}s  {ratio}")
    print("objects by kind: " + "; ".join(
        f"{t['name']} " + ", ".join(f"{t[k + '_n']} {k}" for k in KINDS if t[k + "_n"])
        for t in trees))
    print("compile steps with their CPU logged (the others count their wall time): " + "; ".join(
        f"{t['name']} {t['logged']} of {t['objects']}" for t in trees))

    slowest = sorted((s for t in trees for s in t["slowest"]), reverse=True)[:10]
    print("\nThe ten slowest compile steps (CPU when logged)")
    for seconds, tree, output in slowest:
        print(f"{seconds:>8.1f} s  {tree:<8} {output}")

    print("\nTest runs")
    for name in ("asan", "tsan"):
        log = os.path.join(build, f"{name}.ctest.log")
        if os.path.isfile(log):
            total, cases, case_seconds = ctest_cost(log)
            wall = f"{total:.0f} s" if total is not None else "unfinished"
            print(f"{name:<9}{cases:>6} cases, ctest {wall}, cases' times summed {case_seconds:.0f} s")
    fuzz_log = os.path.join(build, "fuzz.log")
    if os.path.isfile(fuzz_log):
        with open(fuzz_log, encoding="utf-8", errors="replace") as f:
            targets = sum(1 for line in f if line.startswith("fuzz "))
        print(f"{'fuzz':<9}{targets:>6} targets")

    phases = os.path.join(build, "phases.txt")
    if os.path.isfile(phases):
        print("\nPhases of the test command (wall)")
        with open(phases, encoding="utf-8", errors="replace") as f:
            for line in f:
                fields = line.split()
                if len(fields) == 2 and fields[1].isdigit():
                    print(f"{fields[0]:<14}{int(fields[1]):>6} s  {minutes(int(fields[1]))}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except BrokenPipeError:
        sys.exit(0)
