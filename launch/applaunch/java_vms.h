// Which Java VMs this PC offers an applet.
#pragma once

namespace applaunch {

inline constexpr int kMicrosoftVm = 1;  // never on this platform
inline constexpr int kJavaVm = 2;

// kJavaVm when a Java VM library that exports JNI_CreateJavaVM is usable: one already loaded
// in this process (as when an applet calls), else $JAVA_HOME/lib/server/libjvm.so, else
// lib/server/libjvm.so under the Java home of the java found on PATH (its links resolved). A
// library loaded only for the test is unloaded again. 0 when there is none.
int FindJvms();

}  // namespace applaunch
