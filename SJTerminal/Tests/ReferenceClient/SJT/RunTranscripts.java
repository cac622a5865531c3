// The reference client: runs the scripts of each transcript in one BeanShell interpreter against
// real Swing, as the Java client runs them, and reports every script that fails.
package SJT;

import bsh.Interpreter;
import java.nio.file.Files;
import java.nio.file.Path;

public class RunTranscripts {
    // A script that ends the client (System.exit) ends only its transcript's client here.
    static class ClientExit extends SecurityException {
        ClientExit(int status) {
            super("the client exits with " + status);
        }
    }

    @SuppressWarnings("removal")
    static void KeepRunningOnExit(boolean keep) {
        if (!keep) {
            System.setSecurityManager(null);
            return;
        }
        System.setSecurityManager(new SecurityManager() {
            @Override
            public void checkExit(int status) {
                throw new ClientExit(status);
            }
            @Override
            public void checkPermission(java.security.Permission permission) {}
        });
    }

    static boolean IsClientExit(Throwable e) {
        for (Throwable t = e; t != null; t = t.getCause())
            if (t instanceof ClientExit || (t instanceof bsh.TargetError
                    && ((bsh.TargetError) t).getTarget() instanceof ClientExit))
                return true;
        return false;
    }

    public static void main(String[] files) throws Exception {
        KeepRunningOnExit(true);
        int scripts = 0;
        int failures = 0;
        for (String file : files) {
            String text = Files.readString(Path.of(file));
            String[] parts = text.split("//--- script \\d+\n");
            Interpreter interpreter = new Interpreter();
            Session session = new Session(interpreter);
            interpreter.set("Session", session);
            interpreter.set("Main", session);
            // The client's scripts may name the classes of java.text by their simple names.
            interpreter.eval("import java.text.*;");
            // The answer to an event may consume the client's event being dispatched; the
            // transcripts hold no events, so a mouse event of the session pane stands in for it.
            interpreter.set("CurEvent", new java.awt.event.MouseEvent(session.Pane,
                    java.awt.event.MouseEvent.MOUSE_PRESSED, 0L, 0, 0, 0, 1, false));
            for (int i = 1; i < parts.length; ++i) {
                ++scripts;
                try {
                    interpreter.eval(parts[i]);
                    session.AfterScript();
                } catch (Throwable e) {
                    if (IsClientExit(e))
                        continue;
                    ++failures;
                    Throwable cause = e instanceof bsh.TargetError ? ((bsh.TargetError) e).getTarget() : e;
                    System.out.println("FAILED " + file + " script " + (i - 1) + ": " + e);
                    System.out.println("Cause: " + cause);
                    System.out.println(parts[i]);
                    break;
                }
            }
        }
        System.out.println("reference client: " + scripts + " scripts of " + files.length
                + " transcripts, " + failures + " failed");
        KeepRunningOnExit(false);
        System.exit(failures == 0 && scripts > 0 ? 0 : 1);
    }
}
