#!/usr/bin/env python3
"""Runs the speed figures of the frame and register paths in one go and
prints them as a table, each beside the veth pair measured in the same run.

  scripts/speed_table.py [BENCH_TREE] [--repeats N]

BENCH_TREE is a Release tree built with -DDIAG_BENCH=ON and the targets
diag_benchmarks and diaghost (default: build/bench of this checkout). Each
benchmark runs N times (default 3) and the best run counts: the figures
are the path's cost, and a busy machine only ever makes them worse. The
main job (bench/main_job_bench) runs once, three repeats of its own.
"""

import json
import os
import subprocess
import sys

# figure, program, benchmark, what is shown, target
FIGURES = [
    ("NalReadMacRegister32, open adapter (Jorva)", "nal_adapter_bench",
     "BM_JorvaReadMacRegister32$", "ns", "<= 40 ns"),
    ("NalReadMacRegister32, bare adapter", "nal_adapter_bench",
     "BM_ReadMacRegister32$", "ns", "<= 40 ns"),
    ("Nal MAC loopback, 64 B, one frame at a time (Ambri)", "ambri_loopback_bench",
     "BM_MacLoopbackFrame/64$", "rate", ">= 1.5 M/s and >= 6x veth"),
    ("the same on Dovra, legacy descriptors", "dovra_loopback_bench",
     "BM_LegacyFrame/64$", "rate", ">= 1.5 M/s"),
    ("the same on Dovra, advanced descriptors", "dovra_loopback_bench",
     "BM_AdvancedFrame/64$", "rate", ">= 1.5 M/s"),
    ("test 17 on AmbriZ (100,000 frames)", "zaro_loopback_bench",
     "BM_LoopbackTest17", "test", ">= 2x veth"),
    ("lock-step engine, 64 B", "zaro_loopback_bench",
     "BM_LockStepFrames/size:64/", "rate", ">= 3x veth"),
]


def fail(message):
    print(f"speed_table: {message}", file=sys.stderr)
    sys.exit(2)


def run(program, pattern, extra=()):
    out = subprocess.run([program, f"--benchmark_filter={pattern}",
                          "--benchmark_format=json", *extra],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if out.returncode != 0:
        fail(f"{os.path.basename(program)} ended with {out.returncode}")
    try:
        runs = json.loads(out.stdout)["benchmarks"]
    except (ValueError, KeyError):
        fail(f"{os.path.basename(program)} printed no benchmark results")
    runs = [r for r in runs if r.get("run_type") == "iteration" and not r.get("error_occurred")]
    if not runs:
        fail(f"{os.path.basename(program)}: {pattern} did not run")
    return runs


def main(argv):
    tree = None
    repeats = 3
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--repeats":
            if not args or not args[0].isdigit() or int(args[0]) < 1:
                fail("--repeats takes a count of at least 1")
            repeats = int(args.pop(0))
        elif a.startswith("-"):
            fail(f"unknown option {a}")
        elif tree is None:
            tree = a
        else:
            fail("one build tree at most")
    if tree is None:
        tree = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bench")
    bench = os.path.join(tree, "bench")
    for _, program, _, _, _ in FIGURES:
        if not os.access(os.path.join(bench, program), os.X_OK):
            fail(f"{os.path.join(bench, program)} is missing: build diag_benchmarks in {tree}")

    print("| Path | Figure | veth | x veth | Target |")
    print("|---|---|---|---|---|")
    for name, program, pattern, shown, target in FIGURES:
        best = None
        for _ in range(repeats):
            r = run(os.path.join(bench, program), pattern, ["--benchmark_min_time=0.5"])[0]
            better = (best is None or
                      (r["real_time"] < best["real_time"] if shown in ("ns", "test")
                       else r.get("items_per_second", 0) > best.get("items_per_second", 0)))
            if better:
                best = r
        veth = best.get("veth_frames_per_second")
        ratio = best.get("x_veth")
        if shown == "ns":
            figure = f"{best['real_time']:.1f} ns"
        elif shown == "test":
            figure = f"{best['real_time']:.0f} ms, {best.get('frames_per_second', 0) / 1e3:.0f} k/s"
        else:
            figure = f"{best.get('items_per_second', 0) / 1e6:.3f} M/s"
        print(f"| {name} | {figure} | "
              f"{'' if veth is None else f'{veth / 1e3:.0f} k/s'} | "
              f"{'' if ratio is None else f'{ratio:.2f}x'} | {target} |")

    job = os.path.join(bench, "main_job_bench")
    if os.access(job, os.X_OK):
        r = min(run(job, "BM_MainJob"), key=lambda x: x.get("wall_s", 0))
        print(f"| the main job, every offered test of every adapter | "
              f"{r.get('wall_s', 0):.1f} s wall, {r.get('cpu_s', 0):.1f} s CPU | | | < 15 s |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
