# The Debian package of this build (made from it, not built again): its
# control fields, its files in their Debian places, and the programs
# extracted from it (no install on the machine) sending a message file to the
# extracted virtual boards.
source "$(dirname "$0")/test_lib.sh" "$@"
need_tool dpkg-deb dpkg
need_tool dpkg-shlibdeps dpkg-dev

package=$(timeout 90 "$source_dir/tools/make-package" --no-build "$build_dir" "$scratch/out" \
    2>"$scratch/cpack.log" | tail -n 1)
if [ ! -f "$package" ]; then
    cat "$scratch/cpack.log" >&2
    fail "tools/make-package made no package"
    finish
fi

field() { dpkg-deb -f "$package" "$1"; }
program_version=$("$quillbeam" --version)
[ "$(field Package)" = quillbeam ] || fail "Package is \"$(field Package)\""
[ "quillbeam $(field Version)" = "$program_version" ] ||
    fail "Version is \"$(field Version)\" but the program says \"$program_version\""
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is \"$(field Architecture)\""
[[ $(field Maintainer) == ?*" <"?*@?*">" ]] ||
    fail "Maintainer is \"$(field Maintainer)\", not NAME <ADDRESS>"
# A short description on the first line, then a long one.
[ "$(field Description | wc -l)" -gt 2 ] || fail "the description has no long part: $(field Description)"
# The window needs the ncurses runtime; dpkg-shlibdeps names it from the links.
depends=" $(field Depends | tr ',' ' ') "
[[ $depends == *" libncursesw6 "* || $depends == *" libtinfo6 "* ]] ||
    fail "Depends names no ncurses runtime:$depends"
[[ $depends == *" libc6 "* ]] || fail "Depends names no C library (not computed?):$depends"

root=$scratch/root
dpkg-deb -x "$package" "$root" || fail "dpkg-deb -x failed"
for path in usr/bin/quillbeam usr/bin/quillbeam-board usr/share/doc/quillbeam/copyright \
    usr/share/man/man1/quillbeam.1.gz usr/share/man/man1/quillbeam-board.1.gz \
    usr/share/bash-completion/completions/quillbeam usr/share/doc/quillbeam/examples/welcome.msg \
    usr/share/doc/quillbeam/changelog.gz usr/share/doc/quillbeam/examples/systemd/COM1.env \
    usr/lib/systemd/system/quillbeam@.service usr/lib/systemd/system/quillbeam@.timer \
    usr/lib/systemd/system/quillbeam@.path; do
    [ -e "$root/$path" ] || fail "the package holds no $path"
done
# Debian's machine-readable copyright format.
format='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
[ "$(head -n 1 "$root/usr/share/doc/quillbeam/copyright")" = "$format" ] ||
    fail "usr/share/doc/quillbeam/copyright does not start with the Format line"
# Changelogs in a Debian package are compressed.
uncompressed=$(cd "$root" && find usr/share/doc -name 'changelog*' ! -name '*.gz')
[ -z "$uncompressed" ] || fail "uncompressed changelog: $uncompressed"

# The changelog's newest entry is this version, signed by the maintainer.
changelog_top=$(gzip -dc "$root/usr/share/doc/quillbeam/changelog.gz" | head -n 1)
[ "$changelog_top" = "quillbeam ($(field Version)) unstable; urgency=medium" ] ||
    fail "the changelog begins \"$changelog_top\", not with version $(field Version)"
gzip -dc "$root/usr/share/doc/quillbeam/changelog.gz" | grep -qF -- " -- $(field Maintainer)  " ||
    fail "the changelog's entry is not signed by the maintainer $(field Maintainer)"
# The units are installed, not enabled: nothing in /etc, no maintainer
# script that would enable or start them.
[ ! -e "$root/etc" ] || fail "the package puts files in /etc: $(cd "$root" && find etc)"
dpkg-deb -e "$package" "$scratch/control"
for script in preinst postinst prerm postrm; do
    [ ! -e "$scratch/control/$script" ] || fail "the package has a $script script"
done
grep -qF ' /usr/bin/quillbeam --plain --json ' "$root/usr/lib/systemd/system/quillbeam@.service" ||
    fail "the packaged quillbeam@.service does not run /usr/bin/quillbeam"

# Debian's checker: no error and no warning, and none of the hardening or
# stripping notes it gives at the level of information.
if command -v lintian >/dev/null 2>&1; then
    lint=$(cd "$scratch" && timeout 60 lintian --info --display-level '>=info' "$package" 2>&1 |
        grep -v '^running with root privileges')
    # A sanitizer build is built without the hardening (its runtime replaces
    # the checked functions); it is tested, not shipped.
    hardening='hardening-|'
    grep -q '^QB_SANITIZE:BOOL=ON$' "$build_dir/CMakeCache.txt" 2>/dev/null && hardening=''
    bad=$(grep -E "^[EW]: |^I: [^ ]+ (${hardening}binary-has-unneeded-section)" <<<"$lint")
    [ -z "$bad" ] || fail "lintian: $bad"
else
    echo "SKIP: lintian is missing (install the Debian package lintian); the package was not linted" >&2
fi

extracted_version=$(timeout 10 "$root/usr/bin/quillbeam" --version)
[ "$extracted_version" = "$program_version" ] ||
    fail "the extracted quillbeam --version says \"$extracted_version\", not \"$program_version\""

# A command-line transfer from the extracted programs: the boards print the
# pseudo-terminal they listen on as their first line. --exit-after bounds
# them if this script dies; they are stopped with SIGTERM once the run ends
# and then print their final listing on standard error.
mkfifo "$scratch/board.out"
timeout 60 "$root/usr/bin/quillbeam-board" --exit-after 30000 >"$scratch/board.out" 2>"$scratch/board.err" &
board=$!
exec 3<"$scratch/board.out"
if ! read -r -t 10 -u 3 port_line || [[ $port_line != "PORT /dev/"* ]]; then
    fail "the extracted quillbeam-board printed no PORT line: ${port_line:-nothing}" \
        "$(cat "$scratch/board.err")"
    kill "$board" 2>/dev/null
    finish
fi
# The user's ports file is kept out of it: a stray one must not fail the run.
(cd "$root/usr/share/doc/quillbeam/examples" && XDG_CONFIG_HOME=$scratch/config \
    timeout 30 "$root/usr/bin/quillbeam" --plain --device="${port_line#PORT }" welcome.msg /9600 /GD0) \
    2>"$scratch/run.err"
status=$?
kill -TERM "$board"
wait "$board"
board_status=$?
listing=$(cat "$scratch/board.err")
[ "$status" = 0 ] || fail "the extracted quillbeam ended with status $status: $(cat "$scratch/run.err")"
[ "$board_status" = 0 ] || fail "the extracted quillbeam-board ended with status $board_status"
grep -q '^Board 01: NEXT TRAIN 10:15$' <<<"$listing" ||
    fail "the boards did not show welcome.msg; their listing: $listing"
finish
