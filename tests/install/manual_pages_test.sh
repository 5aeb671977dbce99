# The manual pages: clean under mandoc's checker at warning level, naming the
# version the program says, and describing every option that each program's
# --help lists (an option added to a program and not to its page fails here).
source "$(dirname "$0")/test_lib.sh" "$@"
need_tool mandoc mandoc

version=$("$quillbeam" --version)
for program in "$quillbeam" "$quillbeam_board"; do
    name=$(basename "$program")
    page=$source_dir/man/$name.1
    if ! lint=$(mandoc -Tlint -W warning "$page" 2>&1) || [ -n "$lint" ]; then
        fail "mandoc -Tlint -W warning on man/$name.1: $lint"
    fi
    # .TH NAME SECTION DATE SOURCE: the source names the release.
    grep -q "^\.TH [^ ]* 1 [0-9-]* \"$version\"" "$page" ||
        fail "man/$name.1 does not name \"$version\" on its .TH line"
    text=$(MANWIDTH=200 mandoc -Tascii "$page" | sed $'s/.\b//g')  # without the overstrikes of bold
    for option in $("$program" --help | grep -o -- ' -[-a-z][-a-z]*' | sort -u); do
        grep -qF -- "$option" <<<"$text" || fail "man/$name.1 does not describe $option"
    done
done
finish
