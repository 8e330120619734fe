#!/usr/bin/python3
"""Runs Orca with its debug file written line by line, so a test can read what it says as it says it.

orca_live_log.py LOG [ORCA OPTION...]

Orca buffers its --debug-file and flushes it only when the buffer fills or Orca exits, which may
be long after the line a test waits for; here its one open() of LOG is made line-buffered.
"""
import builtins
import runpy
import sys

log = sys.argv[1]
_open = builtins.open


def open_line_buffered(file, mode='r', buffering=-1, *args, **kwargs):
    if file == log and 'w' in mode and 'b' not in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = open_line_buffered
sys.argv = ['/usr/bin/orca', '--debug-file', log] + sys.argv[2:]
runpy.run_path('/usr/bin/orca', run_name='__main__')
