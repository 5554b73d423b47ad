// Drives librescueconsole.so through its Java twins from a real JVM (no display, so the sheet
// runs headless): Init, Start on a thread of its own, the first hello through SendMsgProc, the
// agent's 267-byte answer through ReceiveMsg, Stop, which ends Start; then Initialize (an empty array) and a
// second run. Prints "OK" and exits 0, or prints what failed and exits 1.
package quorvix.nativecontrols;

public class ZxHostAppletDll {
    public native void Init(int a, int b, int c);
    public native void Initialize(int a, int b, int c, byte[] data);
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

    static void run(ZxHostAppletDll plugin) throws Exception {
        Thread start = new Thread(plugin::Start);
        start.start();
        byte[] buffer = new byte[64];
        int[] flag = {0};
        long sent = System.nanoTime();
        int n = plugin.SendMsgProc(buffer, flag);
        check(n == 4 && buffer[0] == 'y' && buffer[1] == 1 && buffer[2] == 2 && buffer[3] == 0
                  && flag[0] == 0,
              "hello of " + n + " bytes");
        check(System.nanoTime() - sent < 5_000_000_000L, "hello came late");
        byte[] answer = new byte[267];
        answer[0] = 'z'; answer[1] = 2; answer[2] = 1; answer[3] = 0;
        answer[4] = 1; answer[5] = 1; answer[6] = 0;
        plugin.ReceiveMsg(answer, answer.length);
        plugin.Stop();
        start.join(30000);
        check(!start.isAlive(), "Start did not return after Stop");
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        ZxHostAppletDll plugin = new ZxHostAppletDll();
        plugin.Init(1, 2, 3);
        run(plugin);
        plugin.Initialize(0, 0, 0, new byte[0]);
        run(plugin);
        System.out.println("OK");
    }
}
