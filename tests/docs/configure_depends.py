"""A built tree configures itself again when a file the configuration read
changes: ninja reruns cmake where one of the files that generate the record
code is newer than the tree's build.ninja, so `scripts/build` need not
configure a tree that is configured.

    python3 configure_depends.py SOURCE_DIR BINARY_DIR

prints each file of the tree that the configuration reads but the tree's
build.ninja does not depend on, and each folder of record descriptions whose
new files would not configure it again (no glob of it in
CMakeFiles/VerifyGlobs.cmake), and exits with status 1 if there is one.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_paths  # noqa: E402

# The folders whose descriptions (*.vxr) the configuration turns into code.
DESCRIPTIONS = ('records', 'bimload2018/readers', 'bimload2011/readers')
# The other files the record generator reads as it configures: each
# module's frame tables, the table of shared classes, the generator itself.
FRAME_TABLES = ('factories.txt', 'compose.txt', 'property_names.txt')


def read_by_the_configuration(files):
    """The files of the tree (paths relative to it) that the configuration
    reads to generate the record code."""
    read = set()
    for f in files:
        folder, name = os.path.split(f)
        if folder in DESCRIPTIONS and name.endswith('.vxr'):
            read.add(f)
        elif re.fullmatch(r'bimload(2018|2011)/frame', folder) and name in FRAME_TABLES:
            read.add(f)
        elif f == 'records/shared2018.txt':
            read.add(f)
        elif (folder.startswith('tools/recgen') or folder == 'tools/genlib') and name.endswith('.py') \
                and not name.startswith('test_'):
            read.add(f)
    return read


def regeneration_inputs(build_ninja):
    """The files build.ninja's own edge (`build build.ninja: RERUN_CMAKE`)
    depends on."""
    text = build_ninja.replace('$\n', ' ')
    m = re.search(r'^build build\.ninja: RERUN_CMAKE (.*)$', text, re.MULTILINE)
    if not m:
        return set()
    return set(m.group(1).replace('|', ' ').split())


def globbed_folders(verify_globs):
    """The folders whose globs the tree verifies on every build."""
    return {os.path.dirname(p) for p in re.findall(r'file\(GLOB NEW_GLOB [^"]*"([^"]+)"\)', verify_globs)}


def faults_of(source, files, build_ninja, verify_globs):
    inputs = regeneration_inputs(build_ninja)
    faults = ['%s: the configuration reads it, but the tree\'s build.ninja does not depend on it: a change to it '
              'would not configure the tree again' % f
              for f in sorted(read_by_the_configuration(files)) if os.path.join(source, f) not in inputs]
    globbed = globbed_folders(verify_globs)
    faults += ['%s: no glob of its descriptions in CMakeFiles/VerifyGlobs.cmake: a new description there would not '
               'configure the tree again' % folder
               for folder in DESCRIPTIONS if os.path.join(source, folder) not in globbed]
    return faults


def main(argv):
    source, binary = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    texts = []
    for path in (os.path.join(binary, 'build.ninja'), os.path.join(binary, 'CMakeFiles', 'VerifyGlobs.cmake')):
        try:
            with open(path, encoding='utf-8', errors='replace') as f:
                texts.append(f.read())
        except OSError as e:
            print('%s: %s (a tree configured with Ninja holds it)' % (path, e.strerror))
            return 1
    files = [f for f in doc_paths.tracked_files(source) if os.path.isfile(os.path.join(source, f))]
    faults = faults_of(source, files, *texts)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
