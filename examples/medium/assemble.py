#!/usr/bin/env python3
"""Assembles the sample installation medium whole and puts it in place.

  assemble.py MEDIUM STAMP [--objcopy OBJCOPY] NAME=FILE|-NAME=FILE...

copies each FILE to MEDIUM/NAME in a folder beside MEDIUM, then swaps that
folder with MEDIUM in one step, so that a program copying or running the
medium while it is remade finds the old medium or the new one, never a part
of either. Writes STAMP when the new medium is in place.

An item -NAME=FILE is a program copied without its debug information
(OBJCOPY --strip-debug; its symbols stay): every installation copies the
medium's programs, and the test runs make hundreds of installations, so a
program's debug information, many times its code, would be most of what
they copy and compare. The program built keeps it for a debugger.
"""
import ctypes
import os
import shutil
import subprocess
import sys

_AT_FDCWD = -100
_RENAME_EXCHANGE = 2


def _exchange(a, b):
    """Swaps two folders in one step where the system can; False where not."""
    renameat2 = getattr(ctypes.CDLL(None, use_errno=True), 'renameat2', None)
    if renameat2 is None:
        return False
    return renameat2(_AT_FDCWD, os.fsencode(a), _AT_FDCWD, os.fsencode(b), _RENAME_EXCHANGE) == 0


def put_in_place(staged, medium):
    """Puts the folder `staged` at `medium`, the old medium removed."""
    if not os.path.isdir(medium):
        os.rename(staged, medium)
    elif _exchange(staged, medium):
        shutil.rmtree(staged)
    else:
        # (a file system without the swap: two renames, a moment apart)
        old = medium + '.old'
        shutil.rmtree(old, ignore_errors=True)
        os.rename(medium, old)
        os.rename(staged, medium)
        shutil.rmtree(old)


def main(argv):
    medium, stamp, files = os.path.abspath(argv[0]), argv[1], argv[2:]
    objcopy = None
    if files[:1] == ['--objcopy']:
        if len(files) < 2:
            sys.exit('assemble.py: --objcopy names no program')
        objcopy, files = files[1], files[2:]
    staged = medium + '.new'
    shutil.rmtree(staged, ignore_errors=True)
    for item in files:
        stripped = item.startswith('-')
        name, sep, source = item[stripped:].partition('=')
        if not sep or not name or not source:
            sys.exit('assemble.py: expected NAME=FILE or -NAME=FILE, not %r' % item)
        if stripped and not objcopy:
            sys.exit('assemble.py: %r asks for a copy without debug information, and no --objcopy is given' % item)
        target = os.path.join(staged, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if stripped:
            subprocess.run([objcopy, '--strip-debug', source, target], check=True)
            shutil.copymode(source, target)
        else:
            shutil.copy(source, target)
    put_in_place(staged, medium)
    with open(stamp, 'w'):
        pass


if __name__ == '__main__':
    main(sys.argv[1:])
