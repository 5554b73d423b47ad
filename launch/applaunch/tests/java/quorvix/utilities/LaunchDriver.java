package quorvix.utilities;

import java.io.File;
import java.nio.charset.StandardCharsets;

// Calls applaunchDll as an applet would and prints each result as "name=value".
//   basics                 the registry exports, Jvms, array edge cases, two commands
//   launch go a1 ... a7    starts the console, waits for its control pipe and for the file go
//                          (the test makes it once the server has seen the join), stops the
//                          console and waits for its pipe to go
public class LaunchDriver {
    private static final applaunchDll dll = new applaunchDll();

    // Windows-1252 as the page sends it; every byte of the tests' texts is Latin-1.
    private static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.ISO_8859_1);
    }

    private static byte[] withNul(String text) {
        return bytes(text + "\0");
    }

    private static String hex(byte[] data) {
        StringBuilder out = new StringBuilder();
        for (byte b : data) out.append(String.format("%02x", b & 0xff));
        return out.toString();
    }

    private static void print(String name, Object value) {
        System.out.println(name + "=" + value);
    }

    private static void basics() {
        print("jvms", dll.Jvms());
        print("install1", dll.InstallCheck());
        print("install2", dll.InstallCheck());

        byte[] buffer = new byte[16];
        int[] size = {16};
        print("version", dll.Version(buffer, size) + " " + size[0] + " " + hex(buffer));
        // The int array states more room than the byte array has.
        byte[] small = new byte[2];
        int[] large = {64};
        print("versionOverstated", dll.Version(small, large) + " " + large[0] + " " + hex(small));
        byte[] exact = new byte[4];
        int[] overstated = {1000};
        print("versionExact", dll.Version(exact, overstated) + " " + overstated[0] + " " + hex(exact));

        print("versionNullBuffer", dll.Version(null, new int[] {4}));
        print("versionNullSize", dll.Version(new byte[4], null));
        print("controlNull", dll.Control(0, null));
        print("launchNull", dll.Launch(bytes("a"), bytes("b"), bytes("c"), bytes("d"), null,
                                       bytes("f"), bytes("en")));
        // Without a NUL the text is the whole array; with one it ends there.
        print("controlWhole", dll.Control(0, bytes("PING")));
        print("controlNul", dll.Control(0, bytes("DOCS\0junk")));
    }

    private static int waitForControl(String command, int wanted, long boundMs)
            throws InterruptedException {
        final long end = System.currentTimeMillis() + boundMs;
        int rc;
        do {
            rc = dll.Control(0, bytes(command));
            if (rc == wanted) break;
            Thread.sleep(200);
        } while (System.currentTimeMillis() < end);
        return rc;
    }

    private static void launch(String[] a) throws InterruptedException {
        // Some texts come with their terminating zero, some without.
        print("launch", dll.Launch(withNul(a[2]), bytes(a[3]), withNul(a[4]), bytes(a[5]),
                                   withNul(a[6]), bytes(a[7]), bytes(a[8])));
        // The console serves its control pipe once it is connected.
        print("ping", waitForControl("PING", 0, 120000));
        final File go = new File(a[1]);
        final long end = System.currentTimeMillis() + 120000;
        while (!go.exists() && System.currentTimeMillis() < end) Thread.sleep(100);
        print("stop", dll.Control(0, bytes("STOP")));
        print("pingAfterStop", waitForControl("PING", 2, 60000));
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 1 && args[0].equals("basics")) {
            basics();
        } else if (args.length == 9 && args[0].equals("launch")) {
            launch(args);
        } else {
            System.out.println("usage: basics | launch go a1 ... a7");
            System.exit(2);
        }
        System.out.println("done");
    }
}
