// The reference client: runs the scripts of each transcript against real Swing, as the Java client
// runs them, each session of the client in a BeanShell interpreter of its own, and reports every
// script that fails.
package SJT;

import bsh.Interpreter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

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

    // A script's failure, carried out of the thread of the windows.
    static class ScriptFailure extends RuntimeException {
        ScriptFailure(Exception cause) {
            super(cause);
        }
    }

    // One session of the client: its session object and the interpreter of its variables.
    static class Context {
        final Interpreter interpreter = new Interpreter();
        final Session session;

        Context(Program program) throws Exception {
            session = new Session(interpreter, program);
            interpreter.set("Session", session);
            interpreter.set("Main", program);
            // The client's scripts may name the classes of java.text by their simple names.
            interpreter.eval("import java.text.*;");
            // The answer to an event may consume the client's event being dispatched; the
            // transcripts hold no events, so a mouse event of the session pane stands in for it.
            interpreter.set("CurEvent", new java.awt.event.MouseEvent(session.Pane,
                    java.awt.event.MouseEvent.MOUSE_PRESSED, 0L, 0, 0, 0, 1, false));
        }
    }

    // A part of a transcript: a script, or the ids the scripted client gave the objects an event
    // named, each under the session it belongs to.
    static final Pattern PART = Pattern.compile(
            "^//--- (script (\\d+)|reports) of session (-?\\d+)\n", Pattern.MULTILINE);

    public static void main(String[] files) throws Exception {
        KeepRunningOnExit(true);
        int scripts = 0;
        int failures = 0;
        for (String file : files) {
            String text = Files.readString(Path.of(file));
            Program program = new Program();
            Map<Integer, Context> sessions = new HashMap<>();
            Matcher part = PART.matcher(text);
            boolean found = part.find();
            while (found) {
                String name = part.group(1);
                int session = Integer.parseInt(part.group(3));
                int begin = part.end();
                found = part.find();
                String body = text.substring(begin, found ? part.start() : text.length());
                Context context = sessions.get(session);
                if (context == null) {
                    context = new Context(program);
                    sessions.put(session, context);
                }
                if (name.startsWith("script"))
                    ++scripts;
                try {
                    // The client runs its scripts on the thread of its windows.
                    final Context running = context;
                    final String script = body;
                    try {
                        javax.swing.SwingUtilities.invokeAndWait(() -> {
                            try {
                                running.interpreter.eval(script);
                                running.session.AfterScript();
                            } catch (Exception e) {
                                throw new ScriptFailure(e);
                            }
                        });
                    } catch (java.lang.reflect.InvocationTargetException e) {
                        throw e.getCause() instanceof ScriptFailure ? e.getCause().getCause()
                                                                    : e.getCause();
                    }
                } catch (Throwable e) {
                    if (IsClientExit(e))
                        continue;
                    ++failures;
                    Throwable cause = e instanceof bsh.TargetError ? ((bsh.TargetError) e).getTarget() : e;
                    System.out.println("FAILED " + file + " " + name + " of session " + session
                            + ": " + e);
                    System.out.println("Cause: " + cause);
                    System.out.println(body);
                    break;
                }
            }
            program.Main.dispose();
        }
        System.out.println("reference client: " + scripts + " scripts of " + files.length
                + " transcripts, " + failures + " failed");
        KeepRunningOnExit(false);
        System.exit(failures == 0 && scripts > 0 ? 0 : 1);
    }
}
