// The reference client: runs the scripts of each transcript in one BeanShell interpreter against
// real Swing, as the Java client runs them, and reports every script that fails.
package SJT;

import bsh.Interpreter;
import java.nio.file.Files;
import java.nio.file.Path;

public class RunTranscripts {
    public static void main(String[] files) throws Exception {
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
        System.exit(failures == 0 && scripts > 0 ? 0 : 1);
    }
}
