# ctest run at the repository's root, which is no build tree: every test of
# the suite is a tree's (`ctest --test-dir build`, docs/developer-guide.md,
# "Running one test, and finding its output"). Read by ctest from the folder
# it runs in, this ends such a run before it makes its Testing folder there,
# with exit code 8 and this line, instead of a run of no tests that ends as
# one in which every test passed.
set(CTEST_CUSTOM_PRE_TEST
    "sh -c \"echo 'ctest: the repository root is no build tree and holds no tests: name a tree, as in ctest --test-dir build' >&2 && exit 1\"")
