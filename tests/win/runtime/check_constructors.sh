#!/bin/sh
# Fails when any object or archive member given has a static constructor
# section: launcher code has no global constructors, and a launcher image has
# no start-up code that would run them.
#   check_constructors.sh OBJDUMP FILE...
set -u
objdump=$1
shift
fail=0
for file in "$@"; do
    found=$("$objdump" -h "$file" | grep -E '\.ctors|\.init_array|\.CRT\$XC')
    if [ -n "$found" ]; then
        echo "static constructor section in $file:"
        echo "$found"
        fail=1
    fi
done
exit $fail
