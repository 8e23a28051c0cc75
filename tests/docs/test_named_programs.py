import textwrap
import unittest

import named_programs

ADVICE = ('is run as the PATH finds it: name it by its absolute path, or by what the build found '
          '(Python3::Interpreter, ${Python3_EXECUTABLE})')

# (what the case shows, the file's path, its text, the lines of its faults)
CASES = [
    ('a command a test builds, in a string', 'tests/app/x_test.cpp', """\
        const std::string cmd = "python3 -c " + Quote(script);
        """, [('python3', 1)]),
    ('an absolute path, and the build\'s own interpreter', 'tests/app/x_test.cpp', """\
        const std::string cmd = "/usr/bin/python3 -c " + Quote(script);
        const std::string other = PYTHON " -B x.py";
        """, []),
    ('comments of both kinds, a string holding a comment\'s start', 'tests/app/x_test.cpp', """\
        // A python3 command would take the caller's PATH.
        /* so would python,
           and python3.11 */
        const char* url = "http://host/"; run("python");
        """, [('python', 4)]),
    ('a raw string, over lines', 'tests/job/y_test.cpp', """\
        const char* script = R"(
          exec python3.12 "$0"
        )";
        """, [('python3.12', 2)]),
    ('a longer name or a path\'s last part is no interpreter', 'tests/support/z.h', """\
        const char* a = "python3-config ./python3 tools/python3 python3_x mypython3";
        """, []),
    ("a shell script's interpreter by the PATH, and its command", 'tests/support/run.sh', """\
        #!/usr/bin/env python3
        # python3 in a comment
        echo "$#" # python3 after a command
        python3 -B x.py
        """, [('python3', 1), ('python3', 4)]),
    ('CMake: a command, a comment, a bracket comment, what find_program looks for', 'tests/pages/CMakeLists.txt', """\
        add_test(NAME a COMMAND python3 -B a.py) # python3
        #[[ python3
        ]]
        find_program(INTERPRETER NAMES python3 python)
        add_test(NAME b COMMAND Python3::Interpreter -B b.py)
        add_test(NAME c COMMAND ${Python3_EXECUTABLE} -B c.py)
        """, [('python3', 1)]),
    ('Python: its interpreter by the PATH, a command in code; a docstring and a comment are none',
     'tests/pages/p.py', """\
        #!/usr/bin/env python3
        \"\"\"Run as python3 p.py.\"\"\"
        import subprocess
        # python3 here is a comment
        subprocess.run(['python3', '-B', 'q.py'])
        """, [('python3', 1), ('python3', 5)]),
    ('a kind of file the check does not read', 'tests/app/notes.txt', """\
        python3
        """, []),
]


class NamedPrograms(unittest.TestCase):
    def test_cases(self):
        for what, path, text, faults in CASES:
            with self.subTest(what):
                self.assertEqual(named_programs.faults_of({path: textwrap.dedent(text)}),
                                 ['%s:%d: `%s` %s' % (path, line, word, ADVICE) for word, line in faults])

    def test_every_test_but_the_cases_of_the_checks(self):
        files = ['tests/app/a.cpp', 'tests/support/b.h', 'tests/win32core/c.cpp', 'tools/e.py', 'tests.txt',
                 'scripts/demo', 'tests/docs/test_demo.py', 'tests/docs/test_named_programs.py']
        self.assertEqual(named_programs.test_sources(files),
                         ['tests/app/a.cpp', 'tests/docs/test_demo.py', 'tests/support/b.h', 'tests/win32core/c.cpp'])


if __name__ == '__main__':
    unittest.main()
