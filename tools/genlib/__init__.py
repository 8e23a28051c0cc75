"""What the record generator (tools/recgen) and the modules' frame and
factory generators (modframe) read and write alike: one reader of each shared
text and one way of writing a generated file.

  files.py    read_lines, the numbered lines of an input checked as text;
              write_if_changed, which rewrites a generated file only when its
              text changes
  sources.py  the host readers a header declares, the format-2011 classes
              read as format-2018 classes (shared2018.txt), a module's
              handle index (frame_version.h)
  tables.py   a reader module's frame tables (factories.txt, compose.txt,
              removals.txt, property_names.txt)
  types.py    a C++ type as the tables and descriptions spell it, and as
              the generated code does
A fault in any of them is a SourceError whose text starts with FILE:LINE
(or FILE alone where no line is at fault).
"""


class SourceError(Exception):
    """A fault of a generator's input, its text starting with the file and line."""
