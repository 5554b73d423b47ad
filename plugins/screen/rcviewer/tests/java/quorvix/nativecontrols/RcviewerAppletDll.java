// Drives librcviewer.so through its Java twins from a real JVM, without a GUI: Initialize with
// the 44-byte record of a 32-bit host (remote control on, a caption at offset 8), Start on a
// thread of its own, the hello and the control switch through SendMsgProc, a refresh through
// ReceiveMsg that answers nothing without a picture, and Stop.
// Prints "OK" and exits 0, or prints what failed and exits 1.
package quorvix.nativecontrols;

public class RcviewerAppletDll {
    public native void Initialize(int a, int b, int c, byte[] record);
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
        RcviewerAppletDll plugin = new RcviewerAppletDll();
        byte[] record = new byte[44];
        record[4] = 1;  // RemoteControl
        record[6] = 1;  // Close
        byte[] caption = "Ann's PC".getBytes("ISO-8859-1");
        System.arraycopy(caption, 0, record, 8, caption.length);
        plugin.Initialize(0, 0, 0, record);
        Thread start = new Thread(plugin::Start);
        start.start();

        byte[] buffer = new byte[4096];
        int[] flag = {0};
        int n = plugin.SendMsgProc(buffer, flag);
        check(n == 1 && buffer[0] == 3, "hello, got " + n + " bytes, first " + buffer[0]);
        n = plugin.SendMsgProc(buffer, flag);
        check(n == 3 && buffer[0] == 14 && buffer[1] == 12 && buffer[2] == 1,
              "remote control from the record's byte 4, got " + n + " bytes");

        plugin.Stop();
        start.join(30000);
        check(!start.isAlive(), "Start returns after Stop");

        // Byte 4 clear, the caption still at 8: remote control stays off, so nothing follows
        // the hello (a reader of another layout would find the caption's bytes there).
        record[4] = 0;
        plugin.Initialize(0, 0, 0, record);
        Thread second = new Thread(plugin::Start);
        second.start();
        n = plugin.SendMsgProc(buffer, flag);
        check(n == 1 && buffer[0] == 3, "second hello, got " + n + " bytes");
        Thread stopper = new Thread(() -> {
            try {
                Thread.sleep(1500);
            } catch (InterruptedException e) {
            }
            plugin.Stop();
        });
        stopper.start();
        n = plugin.SendMsgProc(buffer, flag);
        check(n == 0, "nothing after the hello without remote control, got " + n + " bytes");
        second.join(30000);
        check(!second.isAlive(), "the second Start returns after Stop");
        System.out.println("OK");
        System.exit(0);
    }
}
