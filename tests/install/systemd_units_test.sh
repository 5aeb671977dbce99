# The systemd units as an installation holds them: under lib/systemd/system
# of the prefix, naming the program of that installation, none of them
# enabled, the service started only by its timer and path unit (no [Install]
# of its own), and accepted by systemd-analyze verify with the installed
# tree's paths (its program, its manual page).
source "$(dirname "$0")/test_lib.sh" "$@"
skip_without_tool systemd-analyze systemd

# Installed without DESTDIR, so the paths written into the units are real.
prefix=$scratch/installed
if ! timeout 60 cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install failed"
    finish
fi
units=$prefix/lib/systemd/system
for unit in quillbeam@.service quillbeam@.timer quillbeam@.path; do
    [ -f "$units/$unit" ] || fail "the installation holds no lib/systemd/system/$unit"
done
# Installing enables nothing: no links into a target's .wants folder.
wants=$(find "$prefix" -name '*.wants' -o -name '*.requires')
[ -z "$wants" ] || fail "the installation enables units: $wants"

service=$units/quillbeam@.service
grep -q "^\[Install\]" "$service" &&
    fail "quillbeam@.service has an [Install] section: enabled, it sends at every boot"
grep -qF " $prefix/bin/quillbeam --plain --json " "$service" ||
    fail "quillbeam@.service does not run the installed $prefix/bin/quillbeam with --plain --json"
grep -q '^StateDirectory=quillbeam$' "$service" || fail "quillbeam@.service has no StateDirectory=quillbeam"
grep -q '^EnvironmentFile=/etc/quillbeam/%i.env$' "$service" ||
    fail "quillbeam@.service does not read the port's environment file /etc/quillbeam/%i.env"
grep -q '^PathChanged=/etc/quillbeam/messages/%i.msg$' "$units/quillbeam@.path" ||
    fail "quillbeam@.path does not watch /etc/quillbeam/messages/%i.msg"
grep -q '^Unit=quillbeam@%i.service$' "$units/quillbeam@.path" || fail "quillbeam@.path starts another unit"
for unit in quillbeam@.timer quillbeam@.path; do
    grep -q '^\[Install\]' "$units/$unit" || fail "$unit cannot be enabled: it has no [Install] section"
done

# An instance of each, as systemd loads it; Documentation=man:quillbeam(1)
# is looked up among the installed pages.
if ! out=$(cd "$units" && MANPATH=$prefix/share/man timeout 30 systemd-analyze verify \
    ./quillbeam@COM1.service ./quillbeam@COM1.timer ./quillbeam@COM1.path 2>&1); then
    fail "systemd-analyze verify refuses the units: $out"
elif [ -n "$out" ]; then
    fail "systemd-analyze verify warns about the units: $out"
fi

# The service's command line, as systemd hands it to the shell ($$ and %%
# unescaped, %i the instance), is a shell program sh accepts.
script=$(sed -n '/^ExecStart=\/bin\/sh -c /,/^[A-Z][A-Za-z]*=/p' "$service" | sed '$d' |
    sed 's/^ExecStart=\/bin\/sh -c //; s/\\$//' | tr '\n' ' ' |
    sed "s/^ *'//; s/' *\$//; s/\\\$\\\$/\$/g; s/%%/%/g; s/%i/COM1/g")
[ -n "$script" ] || fail "quillbeam@.service runs no shell program"
if ! sh -n -c "$script" 2>"$scratch/sh.err"; then
    fail "the service's shell program does not parse: $(cat "$scratch/sh.err")"
    finish
fi

# Run as the service runs it, with its folders moved into the scratch folder,
# against the virtual boards: board 01 answers a second late, and the message
# file is replaced (by a rename, as rsync does) while the first run sends, so
# the new file is sent at once after it; the state file holds the last run's
# report and no scratch file stays.
etc=$scratch/etc/quillbeam
mkdir -p "$etc/messages" "$scratch/log" "$scratch/state"
printf '<ID01>FIRST\r\n' >"$etc/messages/COM1.msg"
script=${script//\/etc\/quillbeam\//$etc/}
script=${script//\/var\/log\/quillbeam\//$scratch/log/}
mkfifo "$scratch/board.out"
# Each time limit kills what TERM did not end within 5 s more (the service's
# shell traps TERM, as it must), so that no wait here outlasts its limit.
timeout -k 5 60 "$quillbeam_board" --exit-after 30000 --no-listing --record "$scratch/wire" --board 01:late=1000 \
    >"$scratch/board.out" 2>"$scratch/board.err" &
board=$!
exec 3<"$scratch/board.out"
if ! read -r -t 10 -u 3 port_line || [[ $port_line != "PORT /dev/"* ]]; then
    fail "quillbeam-board printed no PORT line: ${port_line:-nothing} $(cat "$scratch/board.err")"
    kill "$board" 2>/dev/null
    finish
fi
(
    export STATE_DIRECTORY=$scratch/state XDG_CONFIG_HOME=$scratch/config
    export QUILLBEAM_OPTIONS="--device=${port_line#PORT }" QUILLBEAM_SWITCHES="/9600 /GD0"
    timeout -k 5 40 sh -c "$script"
) 2>"$scratch/run.err" &
run=$!
# The first run has sent its line once the boards have it; it waits a second
# for the answer, and the file is replaced meanwhile.
for _ in $(seq 100); do
    grep -q 'FIRST' "$scratch/wire" 2>/dev/null && break
    sleep 0.1
done
printf '<ID01>SECOND\r\n' >"$etc/messages/.COM1.msg.new"
mv -f "$etc/messages/.COM1.msg.new" "$etc/messages/COM1.msg"
wait "$run"
status=$?
kill -TERM "$board"
wait "$board"
[ "$status" = 0 ] || fail "the service's program ended with status $status: $(cat "$scratch/run.err")"
grep -q 'FIRST' "$scratch/wire" || fail "the first message file was not sent: $(cat "$scratch/wire")"
grep -q 'SECOND' "$scratch/wire" || fail "the file replaced during the run was not sent after it"
[ "$(ls -A "$scratch/state")" = COM1.json ] || fail "the state folder holds: $(ls -A "$scratch/state")"
grep -q '"completed": true' "$scratch/state/COM1.json" ||
    fail "the state file is not the last run's report: $(cat "$scratch/state/COM1.json")"
finish
