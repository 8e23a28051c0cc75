"""What the record generator (tools/recgen) and the modules' frame and
factory generators (modframe) read and write alike: one reader of each shared text and
one way of writing a generated file.

  files.py    write_if_changed: rewrite a generated file only when its text changes
  sources.py  the host readers a header declares, the format-2011 classes
              read as format-2018 classes (shared2018.txt), a module's
              handle index (frame_version.h)
A fault in any of them is a SourceError whose text starts with FILE:LINE.
"""


class SourceError(Exception):
    """A fault of a generator's input, its text starting with the file and line."""
