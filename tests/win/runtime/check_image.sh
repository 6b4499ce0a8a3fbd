#!/bin/sh
# Checks the freestanding test image: only KERNEL32 imported (the shell is
# loaded at run time from the system folder), no
# static constructor in any of its objects, and under Wine: start-up with
# the argument vector, standard output flushed at exit after the exit
# handlers (last registered first), and wWinMain's result as the exit code.
#   check_image.sh IMAGE OBJDUMP SCRATCH-DIR OBJECT...
set -u
image=$1 objdump=$2 scratch=$3
shift 3
fail=0

imports=$("$objdump" -p "$image" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
if [ "$imports" != "KERNEL32.dll " ]; then
    echo "imports: [$imports], want [KERNEL32.dll ]"
    fail=1
fi

sh "$(dirname "$0")/check_constructors.sh" "$objdump" "$@" || fail=1

mkdir -p "$scratch"
wine "$image" one "two words" "caf$(printf '\303\251')" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null
code=$?
if [ $code -ne 7 ]; then
    echo "exit code $code, want 7"
    fail=1
fi
printf 'argc 4\narg 1 [one]\narg 2 [two words]\narg 3 [caf\303\251]\nmemory ok\nno newline yethandler registered second\nhandler registered first\n' >"$scratch/expected"
if ! cmp -s "$scratch/stdout" "$scratch/expected"; then
    echo "standard output differs:"
    od -c "$scratch/stdout" | head -20
    fail=1
fi
exit $fail
