#!/bin/sh
# Compiles the Java driver and runs it against the plug-in library in a real JVM; the class
# is the one the source file is named after.
# Arguments: javac, java, the driver's source, the library, the ASan runtime (may be empty).
set -e
javac="$1" java="$2" source="$3" library="$4" asan="$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$javac" -d "$work" "$source"
if [ -n "$asan" ]; then
    # An instrumented library needs the ASan runtime loaded first; the JVM's own use of
    # signals and memory is no business of these tests.
    export LD_PRELOAD="$asan"
    export ASAN_OPTIONS="detect_leaks=0:handle_segv=0:allow_user_segv_handler=1"
fi
exec timeout 120 "$java" -Xss4m -cp "$work" "quorvix.nativecontrols.$(basename "$source" .java)" "$library"
