// libapplaunch.so: what a web page's Java applet calls to check the installed client, find
// Java VMs, start the console and send commands to a running client over its control pipe.
//
// Plain exports with C linkage, each a Win32 code (0 for success) but Jvms, and their Java
// twins for the class quorvix.utilities.applaunchDll (java_twins.cpp). Nothing is kept between
// calls.
#pragma once

#include <cstdint>

#define APPLAUNCH_API extern "C" __attribute__((visibility("default")))

// Deletes the client key's Installed value: 0 when it was there, else the error (2 when it
// was missing).
APPLAUNCH_API int InstallCheck();

// Reads the client key's Version into buffer, as a registry query does: *size holds the
// buffer's size on entry and the value's size on return; 234 when the buffer is too small
// (nothing copied), 87 when size is null but buffer is not. A null buffer asks for the size.
APPLAUNCH_API int Version(unsigned char* buffer, std::uint32_t* size);

// Bit 0: the Microsoft Java VM (never here); bit 1: a Java VM library that exports
// JNI_CreateJavaVM can be loaded.
APPLAUNCH_API int Jvms();

// Starts the console named by the client key with the seven texts (Windows-1252) as its
// arguments, detached; does not wait for it.
APPLAUNCH_API int Launch(const char* a1, const char* a2, const char* a3, const char* a4,
                         const char* a5, const char* a6, const char* a7);

// Writes the text, without its NUL, to the control pipe of the running client as one
// command. number is not read. No reply is read.
APPLAUNCH_API int Control(int number, const char* text);
