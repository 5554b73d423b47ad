// Drives librecexport.so through its Java twins from a real JVM, without a QApplication: a
// chat record of the scan and the end of the scan through ReceiveNodeMsg make the plug-in
// reply 0 through SendMsgProc (no dialog can be made); Stop then ends Start.
// Prints "OK" and exits 0, or prints what failed and exits 1.
package quorvix.nativecontrols;

public class ExportAppletDll {
    public native void Initialize(int a, int b, int c, byte[] data);
    public native void Start();
    public native void Stop();
    public native void ReceiveNodeMsg(byte[] node, byte[] data, int length);
    public native void ReceiveMsg(byte[] data, int length);
    public native int SendMsgProc(byte[] buffer, int[] flag);
    public native void DispatchMsg(int kind, byte[] data, int length);

    static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAILED: " + what);
            System.exit(1);
        }
    }

    // kind, channel, 8 bytes of time, an empty sender text (its NUL comes with the twin).
    static byte[] header(int kind, int channel, int time) {
        byte[] h = new byte[10];
        h[0] = (byte) kind;
        h[1] = (byte) channel;
        for (int i = 0; i < 4; ++i) h[2 + i] = (byte) (time >>> (8 * i));
        return h;
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        ExportAppletDll plugin = new ExportAppletDll();
        plugin.Initialize(0, 0, 0, new byte[0]);
        Thread start = new Thread(plugin::Start);
        start.start();

        byte[] chat = {'A', 0, 'h', 'i', 0};
        plugin.ReceiveNodeMsg(header(0, 1, 10), chat, chat.length);
        plugin.ReceiveNodeMsg(new byte[3], chat, chat.length);  // too short a header: ignored
        plugin.ReceiveMsg(chat, chat.length);                  // no header: ignored
        byte[] end = header(2, 0, 10);
        plugin.ReceiveNodeMsg(end, end, 1);

        byte[] buffer = new byte[16];
        int[] flag = {0};
        int n = plugin.SendMsgProc(buffer, flag);
        check(n == 1 && buffer[0] == 0, "reply, got " + n + " bytes, first " + buffer[0]);

        plugin.Stop();
        start.join(30000);
        check(!start.isAlive(), "Start did not return after Stop");
        System.out.println("OK");
    }
}
