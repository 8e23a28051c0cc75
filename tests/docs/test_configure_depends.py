import unittest

import configure_depends

FILES = ['records/classes2018.vxr', 'bimload2011/readers/pairs.vxr', 'bimload2018/frame/factories.txt',
         'bimload2018/frame/removals.txt', 'records/shared2018.txt', 'tools/recgen/gen/parse.py',
         'tools/recgen/test_minbytes.py', 'tools/genlib/files.py', 'records/model/keys.cpp']
READ = ['bimload2011/readers/pairs.vxr', 'bimload2018/frame/factories.txt', 'records/classes2018.vxr',
        'records/shared2018.txt', 'tools/genlib/files.py', 'tools/recgen/gen/parse.py']
GLOBS = ''.join('file(GLOB NEW_GLOB LIST_DIRECTORIES true "/src/%s/*.vxr")\n' % d
                for d in configure_depends.DESCRIPTIONS)


def ninja(paths):
    # build.ninja's edge of its own, its inputs over lines as ninja writes them.
    return 'rule RERUN_CMAKE\n\nbuild build.ninja: RERUN_CMAKE /b/CMakeFiles/cmake.verify_globs | $\n  %s\n' % (
        ' $\n  '.join('/src/' + p for p in paths))


class ConfigureDepends(unittest.TestCase):
    def test_what_the_configuration_reads(self):
        self.assertEqual(sorted(configure_depends.read_by_the_configuration(FILES)), READ)

    def test_every_input_a_dependency(self):
        self.assertEqual(configure_depends.faults_of('/src', FILES, ninja(READ), GLOBS), [])

    def test_a_description_not_a_dependency(self):
        faults = configure_depends.faults_of('/src', FILES, ninja([p for p in READ if not p.endswith('.vxr')]), GLOBS)
        self.assertEqual([f.split(':')[0] for f in faults], ['bimload2011/readers/pairs.vxr', 'records/classes2018.vxr'])

    def test_a_folder_not_globbed(self):
        globs = GLOBS.replace('/src/bimload2018/readers/', '/src/elsewhere/')
        self.assertEqual(configure_depends.faults_of('/src', FILES, ninja(READ), globs),
                         ['bimload2018/readers: no glob of its descriptions in CMakeFiles/VerifyGlobs.cmake: a new '
                          'description there would not configure the tree again'])

    def test_no_edge_of_its_own(self):
        self.assertEqual(len(configure_depends.faults_of('/src', FILES, 'rule X\n', GLOBS)), len(READ))


if __name__ == '__main__':
    unittest.main()
