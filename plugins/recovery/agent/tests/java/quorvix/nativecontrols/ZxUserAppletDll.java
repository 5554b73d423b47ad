// Drives librescueagent.so through its Java twins from a real JVM: Initialize with the install
// folder as a byte array, Start on a thread of its own, the hello through ReceiveMsg and its
// answer through SendMsgProc (first the size query, then one copy), Stop; then Init, which
// passes no folder, and a second run. Prints "OK" and exits 0, or what failed and exits 1.
// The arguments: the library, the install folder.
package quorvix.nativecontrols;

public class ZxUserAppletDll {
    public native void Init(int a);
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

    static void run(ZxUserAppletDll agent) throws Exception {
        Thread start = new Thread(agent::Start);
        start.start();
        byte[] hello = {0x79, 1, 2, 0};
        agent.ReceiveMsg(hello, hello.length);
        byte[] small = new byte[16];
        int[] flag = {0};
        int need = agent.SendMsgProc(small, flag);
        check(need == 267, "size query answered " + need);
        byte[] whole = new byte[need];
        int got = agent.SendMsgProc(whole, flag);
        check(got == 267 && whole[0] == 'z' && whole[1] == 2 && whole[2] == 1 && whole[3] == 0
                  && whole[4] == 1 && whole[5] == 1 && whole[6] == 0 && flag[0] == 0,
              "hello answer of " + got + " bytes");
        agent.Stop();
        start.join(60000);
        check(!start.isAlive(), "Start did not return after Stop");
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        ZxUserAppletDll agent = new ZxUserAppletDll();
        agent.Initialize(0, 0, 0, args[1].getBytes("UTF-8"));
        run(agent);
        agent.Init(7);
        run(agent);
        // A null array does nothing; a request after Stop gets no answer.
        agent.Initialize(0, 0, 0, null);
        agent.ReceiveMsg(null, 4);
        check(agent.SendMsgProc(null, new int[] {0}) == 0, "null buffer");
        System.out.println("OK");
    }
}
