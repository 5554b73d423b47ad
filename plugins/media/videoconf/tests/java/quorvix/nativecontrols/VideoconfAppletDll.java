// Drives libvideoconf.so through its Java twins from a real JVM, without a GUI: Initialize
// with the one-byte host record {1} makes a broadcaster, whose Start sends the size message
// [11] first; Shutdown stops it and Start returns, also when nobody takes what it sends.
// Prints "OK" and exits 0, or prints what failed and exits 1.
package quorvix.nativecontrols;

public class VideoconfAppletDll {
    public native void Initialize(int a, int b, int c, byte[] record);
    public native void Start();
    public native void Shutdown();
    public native int SendMsgProc(byte[] buffer, int[] flag);

    static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAILED: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        VideoconfAppletDll plugin = new VideoconfAppletDll();
        plugin.Initialize(0, 0, 0, new byte[] {1});
        Thread start = new Thread(plugin::Start);
        start.start();
        byte[] buffer = new byte[65536];
        int[] flag = {0};
        int n = plugin.SendMsgProc(buffer, flag);
        check(n >= 1 && buffer[0] == 11, "the broadcaster's first message, got " + n + " bytes, first " + (n > 0 ? buffer[0] : -1));
        // Nobody takes the plug-in's messages any more (its second one still waits): the stop
        // still ends within its bound, and Start returns.
        long begun = System.nanoTime();
        plugin.Shutdown();
        start.join(30000);
        check(!start.isAlive(), "Start returns after Shutdown");
        long ms = (System.nanoTime() - begun) / 1000000;
        check(ms < 10000, "Start returned after " + ms + " ms");
        System.out.println("OK");
        System.exit(0);
    }
}
