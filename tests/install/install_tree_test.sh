# cmake --install with a prefix and DESTDIR: every file lands under
# DESTDIR/prefix (an install rule that ignored DESTDIR would write into the
# prefix itself, one that ignored the prefix elsewhere under DESTDIR), and the
# tree holds exactly the programs, the manual pages, the completion, the
# systemd units and the documents with the examples.
source "$(dirname "$0")/test_lib.sh" "$@"

prefix=$scratch/prefix
stage=$scratch/stage
if ! DESTDIR=$stage timeout 60 cmake --install "$build_dir" --prefix "$prefix" \
    >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install failed"
    finish
fi
[ -e "$prefix" ] &&
    fail "cmake --install wrote into the prefix itself, past DESTDIR: $(find "$prefix" | head -n 5)"

expected=$(
    {
        printf '%s\n' bin/quillbeam bin/quillbeam-board \
            share/man/man1/quillbeam.1.gz share/man/man1/quillbeam-board.1.gz \
            share/bash-completion/completions/quillbeam share/bash-completion/completions/quillbeam-board \
            share/doc/quillbeam/README.md share/doc/quillbeam/copyright share/doc/quillbeam/changelog.gz \
            lib/systemd/system/quillbeam@.service lib/systemd/system/quillbeam@.timer \
            lib/systemd/system/quillbeam@.path
        # The examples but the units, which are installed where systemd finds them.
        (cd "$source_dir/examples" && find . -type f ! -name '*.service' ! -name '*.timer' ! -name '*.path' |
            sed 's|^\./|share/doc/quillbeam/examples/|')
    } | sed "s|^|.$prefix/|" | LC_ALL=C sort
)
written=$(cd "$stage" && find . -type f -o -type l | LC_ALL=C sort)
if [ "$written" != "$expected" ]; then
    fail "the installed tree is not the expected one (< expected, > written):"
    diff <(echo "$expected") <(echo "$written") >&2
fi

root=$stage$prefix
for program in quillbeam quillbeam-board; do
    [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
done
for page in quillbeam.1 quillbeam-board.1; do
    gzip -dc "$root/share/man/man1/$page.gz" 2>/dev/null | cmp -s - "$source_dir/man/$page" ||
        fail "share/man/man1/$page.gz is not the compressed man/$page"
done
completions=$root/share/bash-completion/completions
cmp -s "$completions/quillbeam" "$source_dir/completion/quillbeam" ||
    fail "the installed completion is not completion/quillbeam"
[ "$(readlink "$completions/quillbeam-board")" = quillbeam ] ||
    fail "the board tool's completion is not a link to quillbeam's"
version=$("$root/bin/quillbeam" --version 2>&1)
[ "$version" = "$("$quillbeam" --version)" ] || fail "the installed quillbeam says \"$version\""
finish
