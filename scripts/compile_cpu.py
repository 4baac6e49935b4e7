#!/usr/bin/env python3
"""Compiler launcher that logs the CPU time of each compile step.

  compile_cpu.py LOG COMMAND [ARGS...]

Runs COMMAND (the compiler, or ccache and the compiler) and appends one line
"<output>\t<user+sys seconds>\n" to LOG, the output being the argument after
-o. The time is the child's own rusage (its waited-for descendants
included), so it does not grow when the machine is shared, as a wall-clock
duration does. The command's exit status is passed on; a log that cannot be
written is skipped without a word, so it never fails a build. Each line is
one write() to a file opened with O_APPEND, so parallel steps do not
interleave. scripts/ci_cost.py reads the log.
"""

import os
import sys


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: compile_cpu.py LOG COMMAND [ARGS...]\n")
        return 2
    log, command = argv[1], argv[2:]
    try:
        pid = os.posix_spawnp(command[0], command, os.environ)
    except OSError as e:
        sys.stderr.write(f"compile_cpu.py: {command[0]}: {e.strerror}\n")
        return 127
    while True:
        try:
            _, status, usage = os.wait4(pid, 0)
            break
        except InterruptedError:
            continue
        except KeyboardInterrupt:
            # The compiler got the same signal from the terminal: wait for it.
            continue
    output = ""
    for i, arg in enumerate(command[:-1]):
        if arg == "-o":
            output = command[i + 1]
    if output:
        line = f"{output}\t{usage.ru_utime + usage.ru_stime:.3f}\n".encode()
        try:
            fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o644)
            try:
                os.write(fd, line)
            finally:
                os.close(fd)
        except OSError:
            pass
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
