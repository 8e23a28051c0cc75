# The generator reads what it shares with the frame and factory generators
# (tools/genlib) through the same modules they do.
import os
import sys

_TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
if _TOOLS not in sys.path:
    sys.path.insert(0, _TOOLS)
