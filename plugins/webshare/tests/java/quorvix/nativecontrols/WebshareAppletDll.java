// Drives libwebshare.so through its Java twins from a real JVM (no display, so the plug-in
// runs without a browser): Initialize with a base address whose array is dropped at once,
// Start on a thread of its own, a message through ReceiveMsg (dropped without a browser), a
// SendMsgProc that waits until Stop ends it with 0, and Stop, which ends Start. Prints "OK"
// and exits 0, or prints what failed and exits 1.
package quorvix.nativecontrols;

import java.nio.charset.StandardCharsets;

public class WebshareAppletDll {
    public native void Initialize(int role, int b, int c, byte[] base);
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
        WebshareAppletDll plugin = new WebshareAppletDll();
        byte[] base = "http://127.0.0.1/dovx$/applets/".getBytes(StandardCharsets.US_ASCII);
        plugin.Initialize(0, 7, 9, base);
        java.util.Arrays.fill(base, (byte) 'x');
        base = null;
        System.gc();
        Thread start = new Thread(plugin::Start);
        start.start();

        byte[] ready = new byte[47];
        ready[1] = 1;
        ready[2] = 33;
        ready[6] = 47;
        plugin.ReceiveMsg(ready, ready.length);
        plugin.ReceiveMsg(null, 0);

        final int[] pulled = {-1};
        Thread puller = new Thread(() -> pulled[0] = plugin.SendMsgProc(new byte[256], new int[] {0}));
        puller.start();
        Thread.sleep(300);
        check(puller.isAlive(), "SendMsgProc returned without a message");

        plugin.Stop();
        puller.join(30000);
        start.join(30000);
        check(!puller.isAlive() && pulled[0] == 0, "SendMsgProc after Stop gave " + pulled[0]);
        check(!start.isAlive(), "Start did not return after Stop");
        System.out.println("OK");
    }
}
