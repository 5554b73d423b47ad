package quorvix.utilities;

// The applet's class for libapplaunch.so: its native methods are the library's Java twins.
public class applaunchDll {
    static {
        System.loadLibrary("applaunch");
    }

    public native int InstallCheck();

    public native int Version(byte[] buffer, int[] size);

    public native int Jvms();

    public native int Launch(byte[] a1, byte[] a2, byte[] a3, byte[] a4, byte[] a5, byte[] a6,
                             byte[] a7);

    public native int Control(int number, byte[] text);
}
