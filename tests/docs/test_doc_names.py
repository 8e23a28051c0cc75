import textwrap
import unittest

import doc_names

# The code of a small tree: what the docs of the cases below may name.
CODE = doc_names.Code([
    'namespace rk { void readModel(); }\nnamespace vx::probe {}\n'
    'struct HeldInstallFolder { bool SameAtName(); };\n'
    'int CallSeam(int); void SKIP_UNLESS_USER_ACCOUNT();\n'
    'option(SUITE_WERROR "..." OFF)\n'
    'TEST(Accounts, AProcessOfTheUserCannotOpen) {}\n',
    'set(programs records${format}_tests)\n'
    'name = "VORNEX_TEST_SEAM_CALL_PATH"; kind = "CSIDL_APPDATA"\n'
    "line = 'rk::decode%s(b);' % value\n"
    "unit = 'r%d_%s' % (version, stem)\n",
])


def fault(line, span, *missing):
    return 'docs/guide.md:%d: `%s`: %s is no name of the code' % (
        line, span, ', '.join('`%s`' % m for m in missing))


# (what the case shows, the doc's text, the faults it gives)
CASES = [
    ('names of each kind that the code holds', """\
        `rk::readModel<VxBmDBView, Impl>`, `HeldInstallFolder::SameAtName`, `CallSeam(settings)`,
        `SKIP_UNLESS_USER_ACCOUNT();`, `SUITE_WERROR`, `Accounts.AProcessOfTheUserCannotOpen`
        """, []),
    ('a name no code holds, in prose and in a table row, with its line', """\
        Made by `NewTemporary`.

        | a row | `HeldInstallFolder::SameAtItsName` |
        """, [fault(1, 'NewTemporary', 'NewTemporary'),
              fault(3, 'HeldInstallFolder::SameAtItsName', 'SameAtItsName')]),
    ('a gtest name whose case is gone', """\
        `Accounts.AProcessOfTheUserCanOpen`
        """, [fault(1, 'Accounts.AProcessOfTheUserCanOpen', 'AProcessOfTheUserCanOpen')]),
    ('a call of a plain word is a name', """\
        `User()` and `Follow(link)`
        """, [fault(1, 'User()', 'User'), fault(1, 'Follow(link)', 'Follow')]),
    ('the end and the start of a name', """\
        `_PATH`, `CSIDL_`, `_WHERE`, `HKEY_`
        """, [fault(1, '_WHERE', '_WHERE'), fault(1, 'HKEY_', 'HKEY_')]),
    ('a name the code spells in parts', """\
        `records2018_tests`, `vx::probe::decodeV`, `records2018_module_tests`
        """, [fault(1, 'records2018_module_tests', 'records2018_module_tests')]),
    ('a placeholder of few letters spells nothing: `r%d_%s` is no pattern', """\
        `r2011_anything_at_all`
        """, [fault(1, 'r2011_anything_at_all', 'r2011_anything_at_all')]),
    ('no code name: commands, texts, paths, values, words and capitals alone', """\
        `scripts/test build`, `Next Cancel`, `setupwiz/app/src/main.cpp`, `quiet=1`, `0700`,
        `Walker`, `NDEBUG`, `renameat2`, `tests/test_costs.txt`, `LicenseAgree=license.htm`, `shared2018.txt`
        """, []),
    ('indented and fenced code are not looked at', """\
        Before:

            `NoSuchName` in a command

        ```
        `NoSuchNameEither`
        ```
        """, []),
    ('an exception the checker explains', """\
        `std::unique_ptr` and `r2018_classes_contfooting_to_curtainelement`
        """, [fault(1, 'std::unique_ptr', 'unique_ptr')]),
]


# Two small docs, each with the headings a section name may give.
SETUP = """\
# Running it

## The pages' and the skin's pictures

### Exit code
"""
GUIDE_HEAD = """\
# Guide

## The demo
"""


def section_fault(line, title, of):
    return 'docs/guide.md:%d: "%s": %s has no section of that title' % (line, title, of)


# (what the case shows, the guide's text after its headings, the faults it gives)
SECTIONS = [
    ('a whole title of another doc, from the doc\'s folder, the root or docs/, of any level', """\
        See `setup.md`, "The pages' and the skin's pictures", `docs/setup.md`, "Exit code"
        and ("The demo" below).
        """, []),
    ('a title wrapped over lines is one title', """\
        (`setup.md`, "The pages' and the
        skin's pictures")
        """, []),
    ('a title that is part of a heading, or another doc\'s, names no section', """\
        First.

        `setup.md`, "The pages' pictures", tells how; `docs/setup.md`,
        "The demo"; "Exit code" above.
        """, [section_fault(7, "The pages' pictures", 'docs/setup.md'),
              section_fault(7, 'The demo', 'docs/setup.md'),
              section_fault(8, 'Exit code', 'docs/guide.md')]),
    ('a quoted text after no doc, a doc outside the tree and code are not looked at', """\
        It says "Cancel" and `other.md`, "Anything".

            `setup.md`, "No such section"
        """, []),
]


# The files of a small tree, for the names given with a file and the
# callers named.
FILES = {
    'setupwiz/engine/job/src/installpath.cpp':
        'Refusal<> NoRecordsNaming() {\n  SayRecordsRemoved();\n  return RemoveRecordsNaming();\n}\n'
        'void SayRecordsRemoved() {}\n'
        '// RunGates takes these (TakeTheLastLook)\n',
    'setupwiz/engine/job/src/registration.cpp':
        'RemovedRecords RemoveRecordsNaming() {}\nRefusal<> LookAtTheRecords() { return {}; }\n',
    'setupwiz/app/src/installerapp.cpp':
        'BOOL CVnxInstallerApp::InitInstance() {\n  if (RunGates()) Dispatch();\n}\n'
        'void CVnxInstallerApp::TakeTheLastLook() {\n  const Refusal<> looked = LookAtTheRecords();\n}\n'
        'void CVnxInstallerApp::Dispatch() {\n  if (const auto r = NoRecordsNaming(); r.Refused()) Say("LookAtTheRecords");\n}\n',
    'setupwiz/app/include/app/installerapp.h': 'class CVnxInstallerApp {\n  void TakeTheLastLook();\n  BOOL RunGates();\n};\n',
    'platform/win32/core/src/layout.cpp':
        'void win32::InitMachineRoot() {}\nvoid Layout::GiveProfile() const noexcept {}\n'
        'Layout::Layout(int at) : at_(at) {}\n',
    'tests/skin/tipbox_test.cpp': 'TEST(Tip, Box) {}',
    'tests/support/on_small_disk.sh': 'mount -t tmpfs',
    'tests/docs/doc_names.py': 'def file_faults(files):\n    return by_name(files)\n\n\ndef by_name(f):\n    return f\n',
}


def named_with(line, name, path):
    return 'docs/guide.md:%d: `%s` is named with `%s`, which does not define it' % (line, name, path)


def not_called(line, callee, how, caller):
    return 'docs/guide.md:%d: `%s` is said to be %s by `%s`, which does not call it' % (line, callee, how, caller)


# (what the case shows, the doc's text, the faults it gives)
NAMED_WITH = [
    ('each name with its own file, by its path or its name alone', """\
        `NoRecordsNaming` (`installpath.cpp`) over `RemoveRecordsNaming` (`setupwiz/engine/job/src/registration.cpp`)
        """, []),
    ('a name put with a file it is not in', """\
        `LookAtTheRecords` (`installpath.cpp`)
        """, [named_with(1, 'LookAtTheRecords', 'installpath.cpp')]),
    ('a name put with a file that only calls it, or names it in a comment or a text', """\
        `RemoveRecordsNaming` (`installpath.cpp`), `LookAtTheRecords` and `NoRecordsNaming`, in
        `installerapp.cpp`; `RunGates` (`installpath.cpp`)
        """, [named_with(1, 'RemoveRecordsNaming', 'installpath.cpp'),
              named_with(1, 'LookAtTheRecords', 'installerapp.cpp'),
              named_with(1, 'NoRecordsNaming', 'installerapp.cpp'),
              named_with(2, 'RunGates', 'installpath.cpp')]),
    ('a list before the file: every name of it, over lines', """\
        `SayRecordsRemoved`, `RemoveRecordsNaming` and
        `NoRecordsNaming`, in `setupwiz/engine/job/src/installpath.cpp`
        """, [named_with(1, 'RemoveRecordsNaming', 'setupwiz/engine/job/src/installpath.cpp')]),
    ('a qualified name, every part of it; a constructor, a method with qualifiers, a declaration, a def', """\
        `win32::InitMachineRoot`, `Layout::GiveProfile`, `Layout::Layout` and `Layout::RemoveProfileMade`
        (`platform/win32/core/src/layout.cpp`); `CVnxInstallerApp::TakeTheLastLook` (`installerapp.h`),
        `file_faults` and `by_name` (`tests/docs/doc_names.py`)
        """, [named_with(1, 'Layout::RemoveProfileMade', 'platform/win32/core/src/layout.cpp')]),
    ('not looked for: a test\'s dotted name, a target, a file of no source or not of the tree', """\
        `setupwiz_pages_tests.small_disk` (`tests/support/on_small_disk.sh`), `skin_tests`
        (`tests/skin/tipbox_test.cpp`), `NoRecordsNaming` (`docs/setupwiz.md`), `NoRecordsNaming`
        (`elsewhere.cpp`)
        """, []),
    ('the callers named: each calls what it is said to take', """\
        | `LookAtTheRecords` in `registration.cpp`, taken by `CVnxInstallerApp::TakeTheLastLook` in `installerapp.cpp` |
        `SayRecordsRemoved` and `RemoveRecordsNaming` (called by `NoRecordsNaming`, the same file);
        `RunGates`, called by `installerapp.cpp`; `by_name`, called by `file_faults`
        """, []),
    ('a caller named that does not call it, or names it only in a text; each name of a list before it', """\
        | `LookAtTheRecords` in `registration.cpp`, taken by `CVnxInstallerApp::Dispatch` in `installerapp.cpp` |
        (`RemoveRecordsNaming`, `Dispatch`), called by `NoRecordsNaming`; `file_faults`, called by `by_name`
        """, [not_called(1, 'LookAtTheRecords', 'taken', 'CVnxInstallerApp::Dispatch'),
              not_called(2, 'Dispatch', 'called', 'NoRecordsNaming'),
              not_called(2, 'file_faults', 'called', 'by_name')]),
    ('a caller that is no function of the tree, or no code name, is not looked for', """\
        `LookAtTheRecords`, called by `NoSuchFunction`; `RunGates`, called by the welcome page
        """, []),
]


class DocNames(unittest.TestCase):
    def test_names_with_their_files(self):
        for what, text, faults in NAMED_WITH:
            with self.subTest(what):
                code = {f: doc_names.code_of(f, t) for f, t in FILES.items()}
                self.assertEqual(doc_names.file_faults(set(FILES), 'docs/guide.md', textwrap.dedent(text),
                                                       code.__getitem__, {'skin_tests'}), faults)

    def test_cases(self):
        for what, text, faults in CASES:
            with self.subTest(what):
                self.assertEqual(doc_names.check_doc(CODE, 'docs/guide.md', textwrap.dedent(text)), faults)

    def test_sections(self):
        for what, text, faults in SECTIONS:
            with self.subTest(what):
                docs = {'docs/setup.md': SETUP, 'docs/guide.md': GUIDE_HEAD + '\n' + textwrap.dedent(text)}
                self.assertEqual(doc_names.section_faults(docs), faults)


if __name__ == '__main__':
    unittest.main()
