// Drives libvoicechat.so through its Java twins from a real JVM, playing into /dev/null through
// the test's ALSA configuration: Init with MS ADPCM, Start on a thread of its own, SendMsgProc
// pulling VOICE_STARTED, ReceiveNodeMsg with a peer's talk state, DispatchMsg with a kind it
// ignores, and Stop, which ends Start and the next SendMsgProc with 0. Prints "OK" and exits 0,
// or prints what failed and exits 1.
package quorvix.nativecontrols;

import java.nio.charset.StandardCharsets;

public class VoicechatAppletDll {
    public native void Init(int flags, int x, int y);
    public native void Start();
    public native void Stop();
    public native void ReceiveNodeMsg(byte[] node, byte[] data, int length);
    public native int SendMsgProc(byte[] buffer, int[] flag);
    public native void DispatchMsg(int kind, byte[] data, int length);

    static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAILED: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        VoicechatAppletDll plugin = new VoicechatAppletDll();
        plugin.Init(4, 0, 0);
        Thread start = new Thread(plugin::Start);
        start.start();

        byte[] buffer = new byte[256];
        int[] flag = {0};
        int n = plugin.SendMsgProc(buffer, flag);
        check(n == 1 && buffer[0] == 3, "the first message is VOICE_STARTED, got " + n + " bytes");

        byte[] node = "17".getBytes(StandardCharsets.US_ASCII);
        plugin.ReceiveNodeMsg(node, new byte[] {7, 1}, 2);
        plugin.ReceiveNodeMsg(node, new byte[] {}, 0);
        plugin.DispatchMsg(5, null, 0);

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
