#!/bin/sh
# Compiles a Java driver and runs it against a plug-in library in a real JVM.
# Arguments: javac, java, the driver's source, its class, the library, the ASan runtime (may
# be empty).
set -e
javac="$1" java="$2" source="$3" class="$4" library="$5" asan="$6"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$javac" -d "$work" "$source"
if [ -n "$asan" ]; then
    # An instrumented library needs the ASan runtime loaded first; the JVM's own use of
    # signals and memory is no business of these tests.
    export LD_PRELOAD="$asan"
    export ASAN_OPTIONS="detect_leaks=0:handle_segv=0:allow_user_segv_handler=1"
fi
exec timeout 120 "$java" -Xss4m -cp "$work" "$class" "$library"
