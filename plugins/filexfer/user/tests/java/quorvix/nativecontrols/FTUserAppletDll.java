// Drives libftxuser.so through its Java twins from a real JVM: Init, Start on a thread of its
// own, the hello through SendMsgProc, a begin and a request through ReceiveNodeMsg (whose
// node is not passed on), the reply through SendMsgProc with the size query, and Stop.
// Prints "OK" and exits 0, or prints what failed and exits 1.
package quorvix.nativecontrols;

public class FTUserAppletDll {
    public native void Init();
    public native void Start();
    public native void Stop();
    public native void ReceiveNodeMsg(byte[] node, byte[] data, int length);
    public native int SendMsgProc(byte[] buffer, int[] flag);

    static int word(byte[] b, int at) {
        return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8 | (b[at + 2] & 0xFF) << 16 | (b[at + 3] & 0xFF) << 24;
    }

    static void put(byte[] b, int at, int v) {
        for (int i = 0; i < 4; ++i) b[at + i] = (byte) (v >>> (8 * i));
    }

    static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAILED: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        FTUserAppletDll plugin = new FTUserAppletDll();
        plugin.Init();
        Thread start = new Thread(plugin::Start);
        start.start();

        byte[] buffer = new byte[4096];
        int[] flag = {0};
        int n = plugin.SendMsgProc(buffer, flag);
        check(n == 12 && word(buffer, 0) == 1 && word(buffer, 4) == 60 && word(buffer, 8) == 1,
              "hello, got " + n + " bytes");

        // An RFO_BEGIN of frame version 1: the session starts with this side's defaults.
        byte[] begin = new byte[49];
        put(begin, 0, 4);
        put(begin, 4, 61);
        put(begin, 8, 5);
        put(begin, 12, 24);  // frame length
        put(begin, 21, 1);   // frame version
        plugin.ReceiveNodeMsg("HOSTNODE".getBytes(), begin, begin.length);

        // A system-information request in session 5.
        byte[] request = new byte[12 + 13 + 28];
        put(request, 0, 0);
        put(request, 4, 62);
        put(request, 8, 5);
        put(request, 12, 28);  // frame length
        put(request, 21, 2);   // frame version
        put(request, 25 + 4, 0);  // GET_SYS_INFO
        plugin.ReceiveNodeMsg(null, request, request.length);

        // The reply: the size query with a small buffer keeps it, then it comes whole.
        byte[] small = new byte[8];
        flag[0] = 0;
        int size = plugin.SendMsgProc(small, flag);
        check(size > 8, "size query answered " + size);
        byte[] whole = new byte[size];
        flag[0] = 0;
        int got = plugin.SendMsgProc(whole, flag);
        check(got == size, "reply of " + got + " bytes, expected " + size);
        check(word(whole, 4) == 62 && word(whole, 8) == 5, "reply kind " + word(whole, 4));
        check(word(whole, 25 + 4) == 1, "reply type " + word(whole, 29));

        plugin.Stop();
        start.join(30000);
        check(!start.isAlive(), "Start did not return after Stop");
        System.out.println("OK");
    }
}
