# Shared by the installation tests: the arguments, a scratch folder removed on
# exit, and failures that are counted and name what was checked.
#   source test_lib.sh SOURCE_DIR BUILD_DIR QUILLBEAM QUILLBEAM_BOARD
set -uo pipefail
source_dir=$1
build_dir=$2
quillbeam=$3
quillbeam_board=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qb-install-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the test at once when a tool it cannot do without is missing.
need_tool() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "FAIL: $1 is missing; install the Debian package $2" >&2
    exit 1
}

# Ends the test as skipped (ctest's SKIP_RETURN_CODE) when a tool it is
# about is missing, saying which Debian package brings it.
skip_without_tool() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "SKIP: $1 is missing; install the Debian package $2" >&2
    exit 77
}

# The end of every test: its status says whether any check failed.
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
