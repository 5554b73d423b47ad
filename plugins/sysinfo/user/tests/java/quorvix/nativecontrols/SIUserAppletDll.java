// Drives libsysinfouser.so through its Java twins from a real JVM: Initialize with a folder
// prefix, Start on a thread of its own, a 4-byte hello through ReceiveMsg, its answer through
// SendMsgProc, and Stop, which ends Start. Prints "OK" and exits 0, or prints what failed and
// exits 1.
package quorvix.nativecontrols;

public class SIUserAppletDll {
    public native void Initialize(int a, int b, int c, byte[] folder);
    public native void Start();
    public native void Stop();
    public native void ReceiveMsg(byte[] data, int length);
    public native int SendMsgProc(byte[] buffer, int[] flag);

    static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAILED: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        SIUserAppletDll plugin = new SIUserAppletDll();
        plugin.Initialize(1, 2, 3, "/opt/applet/".getBytes());
        Thread start = new Thread(plugin::Start);
        start.start();

        plugin.ReceiveMsg(new byte[] {0x61, 1, 5, 0}, 4);
        byte[] buffer = new byte[2048];
        int[] flag = {0};
        int n = plugin.SendMsgProc(buffer, flag);
        check(n == 4 && buffer[0] == 0x51 && buffer[1] == 2 && buffer[2] == 1 && buffer[3] == 0,
              "hello reply of " + n + " bytes: " + buffer[0] + " " + buffer[1] + " " + buffer[2]
                  + " " + buffer[3]);

        plugin.Stop();
        start.join(30000);
        check(!start.isAlive(), "Start did not return after Stop");
        System.out.println("OK");
    }
}
