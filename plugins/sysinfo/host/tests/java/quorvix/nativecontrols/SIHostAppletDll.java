// Drives libsysinfohost.so through its Java twins from a real JVM (no display, so the sheet
// runs headless): Initialize, Start on a thread of its own, the two hellos through
// SendMsgProc, the answer through ReceiveMsg, and Stop, which ends Start. Prints "OK" and
// exits 0, or prints what failed and exits 1.
package quorvix.nativecontrols;

public class SIHostAppletDll {
    public native void Init(int a, int b, int c);
    public native void Initialize(int a, int b, int c);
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
        SIHostAppletDll plugin = new SIHostAppletDll();
        plugin.Init(1, 2, 3);
        plugin.Initialize(1, 2, 3);
        Thread start = new Thread(plugin::Start);
        start.start();

        byte[] buffer = new byte[2048];
        for (int i = 0; i < 2; ++i) {
            int[] flag = {0};
            int n = plugin.SendMsgProc(buffer, flag);
            check(n == 4 && buffer[0] == 0x61 && buffer[1] == 1 && buffer[2] == 5 && buffer[3] == 0,
                  "hello " + i + " of " + n + " bytes");
        }
        plugin.ReceiveMsg(new byte[] {0x51, 2, 1, 0}, 4);

        plugin.Stop();
        start.join(30000);
        check(!start.isAlive(), "Start did not return after Stop");
        System.out.println("OK");
    }
}
