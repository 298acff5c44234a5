"""Prints the test cases of a CLI test script, one "Class.method" a line, so
that CTest runs each as a test of its own (a failure then names its case)."""

import os
import sys
import unittest

script = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
sys.dont_write_bytecode = True
name = os.path.splitext(os.path.basename(script))[0]
module = __import__(name)


def cases(suite):
    for t in suite:
        if isinstance(t, unittest.TestSuite):
            yield from cases(t)
        else:
            yield t.id().split(".", 1)[1]


for case in cases(unittest.TestLoader().loadTestsFromModule(module)):
    print(case)
