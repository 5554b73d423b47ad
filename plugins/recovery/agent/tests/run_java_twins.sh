#!/bin/sh
# Compiles the Java driver and runs it against the agent library in a real JVM, in a data
# folder and registry of its own.
# Arguments: javac, java, the driver's source, the library, the ASan runtime (may be empty).
set -e
javac="$1" java="$2" source="$3" library="$4" asan="$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$javac" -d "$work/classes" "$source"
mkdir -p "$work/data" "$work/install"
export XDG_DATA_HOME="$work/data" TANDELO_REGISTRY_ROOT="$work/reg" TANDELO_RECOVERY_ACCOUNT=ann
if [ -n "$asan" ]; then
    # An instrumented library needs the ASan runtime loaded first; the JVM's own use of
    # signals and memory is no business of these tests.
    export LD_PRELOAD="$asan"
    export ASAN_OPTIONS="detect_leaks=0:handle_segv=0:allow_user_segv_handler=1"
fi
timeout 120 "$java" -Xss4m -cp "$work/classes" quorvix.nativecontrols.ZxUserAppletDll "$library" "$work/install"
# The install folder was used as given: the settings file is the agent's own.
test -f "$work/data/tandelo/RECOVERY/duvidu.ini"
