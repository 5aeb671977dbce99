# The bash completion of both programs, called as bash calls it: COMP_WORDS
# split the way readline splits them ("=" a word of its own), COMP_CWORD the
# word being completed, COMPREPLY the answer. Runs in a folder of message
# files whose names differ in letter case.
source "$(dirname "$0")/test_lib.sh" "$@"
source "$source_dir/completion/quillbeam"

fixture=$scratch/files
mkdir -p "$fixture/msgs"
touch "$fixture"/{signs.msg,SHOP.MSG,Mixed.Msg,notes.txt,trace.log,message}
cd "$fixture" || exit 1

# The completions of the last of the words, sorted, on one line.
completions() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local function
    function=$(complete -p "$1" 2>/dev/null | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    [ -n "$function" ] || return 1
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

# check EXPECTED WORD...: the completions of the last word are EXPECTED.
check() {
    local expected=$1 got
    shift
    got=$(completions "$@")
    [ "$got" = "$expected" ] || fail "completing [$*]: expected \"$expected\", got \"$got\""
}

# Before the file name: message files in any case and folders, and a "/"
# that begins a path.
check "Mixed.Msg SHOP.MSG msgs signs.msg" quillbeam ''
check "signs.msg" quillbeam s
check "$fixture/signs.msg" quillbeam "$fixture/s"
check "msgs" quillbeam --plain m
check "signs.msg" quillbeam --rounds = 3 s
check "signs.msg" quillbeam -- s
# Long options and their values, with "=" split off or not.
check "--plain" quillbeam --p
check "--verbose --version" quillbeam --ve
check "abort" quillbeam --on-failure = a
check "abort ignore" quillbeam --on-failure =
check "--on-failure=abort" quillbeam --on-failure=a
check "utf-8" quillbeam --encoding = u
check "cp437 utf-8" quillbeam --encoding =
check "--encoding=utf-8" quillbeam --encoding=u
check "--check" quillbeam --ch
check "signs.msg" quillbeam --check --encoding=utf-8 s
check "/9600" quillbeam --check signs.msg /9
check "trace.log" quillbeam --trace = tr
check "--trace=trace.log" quillbeam --trace=tr
check "--metrics=trace.log" quillbeam --metrics=tr
check "rfc2217://" quillbeam --device = r
check "tcp:// trace.log" quillbeam --device = t
check "$fixture/message $fixture/msgs" quillbeam-board --device "$fixture/m"
# After the file name: the switches, in the case they were typed in.
check "/gd" quillbeam signs.msg /g
check "/GD" quillbeam signs.msg /G
check "/Gd" quillbeam signs.msg /Gd
check "/com1 /com2" quillbeam signs.msg /c
check "/COM1 /COM2" quillbeam signs.msg /C
check "/9600" quillbeam --json SIGNS.MSG /COM1 /9
check "/com1 /com2" quillbeam --rounds = 3 signs.msg /c
check "/1200 /2400 /300 /4800 /600 /9600 /? /COM1 /COM2 /GD" quillbeam signs.msg ''
check "" quillbeam signs.msg x
# The board tool's options and their values, given as the next word or after "=".
check "--wire-speed" quillbeam-board --w
check "--no-listing" quillbeam-board --no
check "line" quillbeam-board --wire-speed l
check "9600" quillbeam-board --baud 96
check "115200" quillbeam-board --baud = 11
check "trace.log" quillbeam-board --record tr
check "--record=trace.log" quillbeam-board --record=tr
check "trace.log" quillbeam-board --link tr
check "" quillbeam-board --board ''
check "" quillbeam-board --only 0

# Every option a program's --help lists is offered ("--name=" for a long
# option of quillbeam that takes a value).
for program in "$quillbeam" "$quillbeam_board"; do
    name=$(basename "$program")
    offered=" $(completions "$name" -) "
    offered=${offered//=/}
    for option in $("$program" --help | grep -o -- ' -[-a-z][-a-z]*' | sort -u); do
        [ "$option" = --exit ] && continue  # "(or an --exit option)" in the prose of the board tool's help
        [[ $offered == *" $option "* ]] ||
            fail "$name: completing - does not offer $option (offered:$offered)"
    done
done
finish
