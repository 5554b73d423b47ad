package quorvix.nativecontrols;

import java.util.Arrays;

// Drives the probe plug-in through its Java native-method twins, as an applet host would.
// Prints one line per step; exits with 1 at the first step that does not come out as
// expected. The argument is the path of the probe library.
public class ProbeAppletDll {
    static native void Init(int a, int b, int c);
    static native void Initialize(int a, int b, int c, byte[] data);
    static native void Start();
    static native void Stop();
    static native void Shutdown();
    static native void ReceiveNodeMsg(byte[] node, byte[] data, int length);
    static native void ReceiveMsg(byte[] data, int length);
    static native int SendMsgProc(byte[] buffer, int[] flag);
    static native void DispatchMsg(int kind, byte[] data, int length);

    static void check(boolean ok, String what) {
        System.out.println((ok ? "ok " : "FAILED ") + what);
        if (!ok) System.exit(1);
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);

        Initialize(7, 8, 9, "record".getBytes("US-ASCII"));
        Init(1, 2, 3);
        Thread starter = new Thread(ProbeAppletDll::Start);
        starter.start();

        // The node text has no terminator of its own; the length asks for more than there is.
        ReceiveNodeMsg("nodeA".getBytes("US-ASCII"), new byte[] {1, 2, 3, 4, 5}, 99);
        byte[] small = new byte[2];
        int[] flag = {0};
        int need = SendMsgProc(small, flag);
        check(need == 5 && small[0] == 0 && small[1] == 0 && flag[0] == 0, "size query " + need);
        byte[] whole = new byte[need];
        int got = SendMsgProc(whole, flag);
        check(got == 5 && Arrays.equals(whole, new byte[] {1, 2, 3, 4, 5}) && flag[0] == 0,
              "whole message " + got);

        // In pieces: the flag says more follows until the last piece.
        ReceiveMsg(new byte[] {9, 8, 7, 6, 5, 4, 3}, 7);
        byte[] piece = new byte[3];
        int[] more = {1};
        StringBuilder pieces = new StringBuilder();
        for (int i = 0; i < 3; ++i) {
            int n = SendMsgProc(piece, more);
            pieces.append(n).append('/').append(more[0]).append(' ');
        }
        check(pieces.toString().equals("3/1 3/1 1/0 "), "pieces " + pieces);

        // A negative length becomes 0; null arrays are refused before the plug-in sees them.
        ReceiveMsg(new byte[] {1, 2, 3}, -4);
        ReceiveNodeMsg(null, new byte[] {1}, 1);
        ReceiveNodeMsg("n".getBytes("US-ASCII"), null, 1);
        ReceiveMsg(null, 1);
        DispatchMsg(1, null, 0);
        check(SendMsgProc(null, new int[] {0}) == 0, "null buffer");
        check(SendMsgProc(new byte[4], null) == 0, "null flag");
        check(SendMsgProc(new byte[4], new int[0]) == 0, "empty flag");
        Initialize(1, 1, 1, null);

        DispatchMsg(7, new byte[] {1, 2}, 10);

        Stop();
        starter.join(10000);
        check(!starter.isAlive(), "Start returned after Stop");
        Shutdown();
        check(SendMsgProc(new byte[4], new int[] {0}) == 0, "stopped");
        System.out.println("done");
    }
}
