// The reference client against a running service: it connects over HTTPS, keeps its long poll
// open, sends the control requests of its sessions one at a time, runs every answer on the thread
// of its windows in the session's interpreter, and sends the events Swing fires as event blocks.
// Events fired while a script runs go after the script, once its objects have their ids. A user
// (LiveUser) drives the windows as a person would; every script that fails is counted, and the
// client ends with 1 when any did.
//   LiveClient <output folder> <https base> <CA certificate file> <user> <password file> <name>
//              [refused: the adapter refuses the wizard's create | taken: the test takes the
//               second disk of the layout while the wizard is open, and gives it back, once the
//               user waits for each |
//               offered: with write access, the user only tells whether the first adapter's
//               Actions menu offers Create | restart, away, stopped, logout-apply, revoked,
//               locked, logout-unread, logout-gone, logout-held: the session ends, or is
//               interrupted,
//               elsewhere | box-*, row-*: answers lost on purpose | table-<dialog>-<ways>: the
//               walks through a dialog that lose each request in turn | behind: a click behind
//               an open box (LiveUser)]
package SJT;

import bsh.Interpreter;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.LinkedBlockingQueue;
import javax.net.ssl.HttpsURLConnection;
import javax.net.ssl.SSLContext;
import javax.net.ssl.TrustManagerFactory;

public class LiveClient extends Program implements Session.Sink {
    final String base;
    // With VX_LIVE_VERBOSE set, the log holds every event block and every answer.
    static final boolean Verbose = System.getenv("VX_LIVE_VERBOSE") != null;
    private volatile String cookie = "";
    // The scripts that failed, with their errors.
    final List<String> failures = java.util.Collections.synchronizedList(new ArrayList<>());
    // Each session of the client: its interpreter and session object, by the id of its requests.
    private final Map<Integer, RunTranscripts.Context> sessions = new ConcurrentHashMap<>();
    private final Map<Session, Integer> sessionIds = new ConcurrentHashMap<>();
    // The client's requests, one at a time, in order: the service serves one control request of
    // a client at a time.
    private final LinkedBlockingQueue<Runnable> requests = new LinkedBlockingQueue<>();
    // The events Swing fired while a script ran: sent once the script has run.
    private final List<Runnable> held = new ArrayList<>();
    private boolean inScript = false;
    // Counts every script run and every failure, for the user's waits.
    private final Object changes = new Object();
    private long generation = 0;
    private volatile boolean ended = false;
    // Whether the test restarts the service under the client: its poll then fails once.
    static volatile boolean ServiceRestarts = false;
    // The answer of the client's next close of a session goes as the test asks: 1, the client
    // closes the connection once the whole answer has come, and never runs it; 2, its
    // connection ends right after the request. 0: the close is answered as any request is.
    static volatile int LoseCloseAnswer = 0;
    // When the answer of that close went.
    volatile long closeLostAt = 0;
    // The answers the test loses on purpose, in order: each names the request whose next answer
    // goes (the last part of its path without ".sjt": "CtrlInit", "CtrlPoll", "CtrlNext", ...)
    // and how: "unread", the whole answer comes and the client closes the connection without
    // running it; "gone", the connection ends right after the request, before any answer; "held",
    // the whole answer comes on a connection that the client keeps open and never runs it;
    // "reset", the request never reaches the service: its head goes without the blank line that
    // ends it, and the connection is reset. The client then goes on as after a request that timed
    // out: its windows stay as they are.
    final java.util.concurrent.ConcurrentLinkedQueue<String[]> losses =
            new java.util.concurrent.ConcurrentLinkedQueue<>();
    // The control requests of the client's sessions counted since the user's walk began (-1: not
    // counted), and the next of them that the test loses when the count reaches it (0: none),
    // then every loseEvery-th after it, in the ways of loseWays one after the other: the losses
    // of a walk of the user's through a dialog.
    volatile int counted = -1;
    volatile int loseAt = 0;
    volatile int loseEvery = 0;
    volatile String[] loseWays = {};
    private int waysUsed = 0;
    // The request of the walk lost last, and how ("" before any); every loss in order: its path,
    // its way and when it went.
    volatile String lostRequest = "";
    volatile String lostWay = "";
    final List<Object[]> lossLog = java.util.Collections.synchronizedList(new ArrayList<>());
    // The control requests sent so far; of the events among them the number, the listener kind,
    // whether it named its object (0: a user's click on an object the service had dropped
    // meanwhile names none) and whether its answer came (1); the numbers of those whose request
    // was reset: the clicks that never reached the service.
    volatile int sent = 0;
    // The paths of the control requests, in the order sent (request number n at n - 1).
    final List<String> paths = java.util.Collections.synchronizedList(new ArrayList<>());
    final List<int[]> events = java.util.Collections.synchronizedList(new ArrayList<>());
    final java.util.Set<Integer> resetEvents = java.util.concurrent.ConcurrentHashMap.newKeySet();
    // When the last of them went, and the connections held open.
    volatile long lastLossAt = 0;
    // When the first answer of the row went, 0 before it.
    volatile long firstLossAt = 0;
    private final List<java.net.Socket> heldOpen = java.util.Collections.synchronizedList(new ArrayList<>());

    // A request whose answer the test lost on purpose.
    static class AnswerLost extends java.io.IOException {
        AnswerLost(String path) {
            super("the answer of " + path + " is lost");
        }
    }
    // When not 0, the time-out of the client's requests for a stop of its process (SIGSTOP): a
    // request in flight while the client was stopped longer fails as one past its read time-out,
    // its answer unread, and the client goes on as the Java client does: its windows stay as they
    // are, its poll is sent again. The time-out is shorter than the client's read time-out, so
    // that a short stop stands for one past it, and no answer that merely takes long fails.
    static volatile long StopTimeoutMs = 0;
    // The client's own clock: the last tick of its ticker and the stops it saw, so that a request
    // tells a stop of the process from an answer that takes long.
    private volatile long lastTick = System.nanoTime();
    private volatile long stops = 0;
    // The poll answers that came so far.
    volatile int polls = 0;
    // Whether a request is on its way or waits to be sent.
    private volatile boolean busy = false;
    // The program's own scripts (a connect's page, a poll's answer) run in this interpreter.
    private final RunTranscripts.Context program;

    LiveClient(String base) throws Exception {
        this.base = base;
        program = new RunTranscripts.Context(this);
        java.net.CookieHandler.setDefault(new SessionCookie());
    }

    // The service knows the requests of a client's sessions by its cookie alone and answers one
    // without it with 404. The cookie goes with every request to the service, as a browser sends
    // it: the control requests, and the images that the scripts load through java.net.URL.
    private class SessionCookie extends java.net.CookieHandler {
        @Override
        public Map<String, List<String>> get(java.net.URI uri, Map<String, List<String>> headers) {
            if (cookie.isEmpty() || !uri.toString().startsWith(base + "/"))
                return Map.of();
            return Map.of("Cookie", List.of("KOVA=" + cookie));
        }

        @Override
        public void put(java.net.URI uri, Map<String, List<String>> headers) {
            if (!uri.toString().startsWith(base + "/"))
                return;
            for (Map.Entry<String, List<String>> header : headers.entrySet()) {
                if (header.getKey() == null || !header.getKey().equalsIgnoreCase("Set-Cookie"))
                    continue;
                for (String set : header.getValue()) {
                    java.util.regex.Matcher m =
                            java.util.regex.Pattern.compile("KOVA=([0-9A-F]+);").matcher(set);
                    if (m.find())
                        cookie = m.group(1);
                }
            }
        }
    }

    // Requests

    String Request(String path, String body) throws Exception {
        final boolean control = path.matches("/SJT/\\d+/Ctrl\\w+\\.sjt");
        if (control) {
            ++sent;
            paths.add(path);
            if (path.endsWith("/CtrlEvent.sjt") && body != null) {
                String[] fields = body.split("~", 3);
                events.add(new int[] {sent, Integer.parseInt(fields[0]),
                        fields.length > 1 && !fields[1].isEmpty() && !fields[1].equals("|") ? 1 : 0,
                        0});
            }
        }
        final String[] loss = losses.peek();
        if (loss != null && path.endsWith("/" + loss[0] + ".sjt") && losses.remove(loss))
            Lose(path, body, loss[1]);
        if (control && counted >= 0 && ++counted == loseAt) {
            loseAt += loseEvery;
            System.out.println("request " + counted + " of the walk: " + path);
            Lose(path, body, loseWays[waysUsed++ % loseWays.length]);
        }
        final long stopsBefore = stops;
        HttpURLConnection c = (HttpURLConnection) new URL(base + path).openConnection();
        c.setReadTimeout(60000);
        c.setConnectTimeout(20000);
        if (body != null) {
            c.setDoOutput(true);
            c.setRequestMethod("POST");
            byte[] data = body.getBytes(StandardCharsets.UTF_8);
            c.setFixedLengthStreamingMode(data.length);
            try (OutputStream out = c.getOutputStream()) {
                out.write(data);
            }
        }
        int status = c.getResponseCode();
        if (status != 200)
            throw new IllegalStateException(path + " answered " + status);
        ByteArrayOutputStream text = new ByteArrayOutputStream();
        try (InputStream in = c.getInputStream()) {
            in.transferTo(text);
        }
        if (StoppedSince(stopsBefore))
            throw new java.net.SocketTimeoutException(path + " timed out: the client was stopped");
        return text.toString(StandardCharsets.UTF_8);
    }

    // The request of path goes in way, and the client goes on as after a request that failed.
    void Lose(String path, String body, String way) throws Exception {
        LoseAnswer(path, body, way);
        lastLossAt = System.currentTimeMillis();
        if (firstLossAt == 0)
            firstLossAt = lastLossAt;
        lostRequest = path;
        lostWay = way;
        lossLog.add(new Object[] {path, way, lastLossAt});
        if (way.equals("reset") && path.endsWith("/CtrlEvent.sjt"))
            resetEvents.add(sent);
        System.out.println("the answer of " + path + " is lost (" + way + ") at " + Now());
        throw new AnswerLost(path);
    }

    // The time of day, to the millisecond, which the log's lines tell to be read beside the
    // service's trace.
    static String Now() {
        return java.time.LocalTime.now().toString();
    }

    // Whether the client was stopped past its time-out for a stop since the ticker had seen
    // stopsBefore stops: a stop that the ticker saw, or one it has not yet had a tick after.
    boolean StoppedSince(long stopsBefore) {
        return StopTimeoutMs != 0 && (stops != stopsBefore
                || (System.nanoTime() - lastTick) / 1000000 > StopTimeoutMs);
    }

    // A request that failed: a time-out after a stop of the client is the client's matter, which
    // it goes on from; any other failure fails the run.
    void Failed(String what, Throwable e) {
        if (e instanceof AnswerLost)
            System.out.println("goes on: " + what + ": " + e.getMessage());
        else if (ServiceRestarts && e instanceof java.io.IOException)
            // A request in flight as the service stops meets the connection's end; the client
            // goes on, and its poll of the service started again brings the way on.
            System.out.println("goes on after the restart: " + what + ": " + e);
        else if (StopTimeoutMs != 0 && e instanceof java.net.SocketTimeoutException)
            System.out.println("timed out: " + what + ": " + e.getMessage());
        else
            Fail(what, e);
    }

    void Queue(Runnable request) {
        busy = true;
        requests.add(request);
    }

    // Whether the client has sent everything and the service has answered it: the windows show
    // what the service made of the user's last step.
    boolean Idle() {
        return !busy && requests.isEmpty();
    }

    // A control request of a session and the requests its answers ask for: the values a script
    // asked for, or the rest of an answer that was not ready.
    void Control(int id, String control, String body, java.util.EventObject event) {
        RunTranscripts.Context context = sessions.get(id);
        if (context == null)
            return;
        try {
            final int number = sent + 1;
            String answer = Request("/SJT/" + id + "/" + control, body);
            synchronized (events) {
                for (int[] fired : events)
                    if (fired[0] == number)
                        fired[3] = 1;
            }
            for (;;) {
                final String script = answer;
                if (Verbose)
                    System.out.println("answer of session " + id + " at " + Now() + ":\n" + script);
                final String[] next = new String[1];
                final boolean[] quit = new boolean[1];
                OnSwing(() -> {
                    if (event != null)
                        context.interpreter.set("CurEvent", event);
                    Run(context, script);
                    Ctrl ctrl = context.session.Ctrl;
                    if (!ctrl.SyncVars.trim().isEmpty() || !ctrl.Ready)
                        next[0] = context.session.Values();
                    quit[0] = ctrl.Quit;
                    context.session.AfterScript();
                });
                if (next[0] == null) {
                    if (quit[0])
                        Close(id, context);
                    break;
                }
                answer = Request("/SJT/" + id + "/CtrlNext.sjt", next[0]);
            }
        } catch (Throwable e) {
            Failed("the " + control + " request of session " + id, e);
        }
    }

    // A session that the server ended: its pane leaves the window, and the answer of its close
    // (the login window that takes its place) runs.
    void Close(int id, RunTranscripts.Context context) throws Exception {
        sessions.remove(id);
        sessionIds.remove(context.session);
        OnSwing(() -> {
            java.awt.Container parent = context.session.Pane.getParent();
            if (parent != null) {
                parent.remove(context.session.Pane);
                parent.repaint();
            }
        });
        final int lose = LoseCloseAnswer;
        if (lose != 0) {
            LoseCloseAnswer = 0;
            LoseAnswer("/SJT/" + id + "/CtrlClosed.sjt", null,
                    lose == 2 ? "gone" : lose == 3 ? "held" : "unread");
            closeLostAt = System.currentTimeMillis();
            System.out.println("the answer of the close of session " + id + " is lost");
            return;
        }
        final String answer = Request("/SJT/" + id + "/CtrlClosed.sjt", null);
        if (Verbose)
            System.out.println("close answer of session " + id + ":\n" + answer);
        OnSwing(() -> Run(context, answer));
    }

    // Sends the request of path (with its body, when it has one) on a connection of its own and
    // never runs its answer: the connection closes once the whole answer has come ("unread"),
    // ends right after the request ("gone"), or stays open with the whole answer come ("held");
    // or the request never reaches the service ("reset").
    void LoseAnswer(String path, String body, String way) throws Exception {
        URL url = new URL(base + path);
        // The TLS connection over a socket of its own, whose sending side a "gone" request ends.
        java.net.Socket plain = new java.net.Socket(url.getHost(), url.getPort());
        javax.net.ssl.SSLSocket socket = (javax.net.ssl.SSLSocket)
                ((javax.net.ssl.SSLSocketFactory) HttpsURLConnection.getDefaultSSLSocketFactory())
                        .createSocket(plain, url.getHost(), url.getPort(), true);
        boolean keep = false;
        try {
            socket.startHandshake();
            OutputStream out = socket.getOutputStream();
            if (way.equals("reset")) {
                // The head goes without the blank line that ends it, the body not at all, and the
                // connection is reset: the service never has the request.
                out.write(((body == null ? "GET " : "POST ") + path + " HTTP/1.1\r\nHost: "
                        + url.getHost() + ":" + url.getPort() + "\r\nCookie: KOVA=" + cookie
                        + "\r\n").getBytes(StandardCharsets.ISO_8859_1));
                out.flush();
                socket.setSoLinger(true, 0);
                return;
            }
            byte[] data = body == null ? new byte[0] : body.getBytes(StandardCharsets.UTF_8);
            out.write(((body == null ? "GET " : "POST ") + path + " HTTP/1.1\r\nHost: "
                    + url.getHost() + ":" + url.getPort() + "\r\nCookie: KOVA=" + cookie
                    + (body == null ? "" : "\r\nContent-Length: " + data.length)
                    + "\r\nConnection: close\r\n\r\n").getBytes(StandardCharsets.ISO_8859_1));
            out.write(data);
            out.flush();
            if (way.equals("gone")) {
                // The connection goes before the answer: the service meets its end when it
                // answers. The Java client whose connection went gives the request up only once
                // its read time-out has passed, long after the service had the request, and its
                // next request never overtakes it on the way; this one waits, up to that time-out,
                // for the service to end the connection on its side, its request served.
                plain.shutdownOutput();
                socket.setSoTimeout(60000);
                try {
                    socket.getInputStream().transferTo(OutputStream.nullOutputStream());
                } catch (java.io.IOException e) {
                    // the service ended the connection without a TLS close, or the time-out passed
                }
                return;
            }
            if (way.equals("held")) {
                // The answer is whole once its length has come after the head.
                InputStream in = socket.getInputStream();
                ByteArrayOutputStream text = new ByteArrayOutputStream();
                byte[] buffer = new byte[8192];
                for (int n; (n = in.read(buffer)) > 0;) {
                    text.write(buffer, 0, n);
                    String got = text.toString(StandardCharsets.ISO_8859_1);
                    int end = got.indexOf("\r\n\r\n");
                    java.util.regex.Matcher length = java.util.regex.Pattern
                            .compile("(?i)Content-Length: *(\\d+)").matcher(got);
                    if (end >= 0 && length.find()
                            && text.size() >= end + 4 + Integer.parseInt(length.group(1)))
                        break;
                }
                heldOpen.add(socket);
                keep = true;
                return;
            }
            socket.getInputStream().transferTo(OutputStream.nullOutputStream());
        } finally {
            if (!keep)
                socket.close();
        }
    }

    // The connections held open go.
    void CloseHeld() {
        synchronized (heldOpen) {
            for (java.net.Socket socket : heldOpen) {
                try {
                    socket.close();
                } catch (java.io.IOException e) {
                    // gone already
                }
            }
            heldOpen.clear();
        }
    }

    interface SwingWork {
        void Run() throws Exception;
    }

    // Runs work on the thread of the windows and waits for it; a failure comes back here.
    static void OnSwing(SwingWork work) throws Exception {
        final Exception[] failure = new Exception[1];
        javax.swing.SwingUtilities.invokeAndWait(() -> {
            try {
                work.Run();
            } catch (Exception e) {
                failure[0] = e;
            }
        });
        if (failure[0] != null)
            throw failure[0];
    }

    // Runs a script on the thread of the windows; the events it makes Swing fire are held until
    // it has run.
    void Run(RunTranscripts.Context context, String script) throws Exception {
        inScript = true;
        try {
            context.interpreter.eval(script);
        } catch (bsh.TargetError e) {
            throw new IllegalStateException("script failed: " + e.getTarget() + "\n" + script, e);
        } catch (bsh.EvalError e) {
            throw new IllegalStateException("script failed: " + e + "\n" + script, e);
        } finally {
            inScript = false;
            for (Runnable event : held)
                Queue(event);
            held.clear();
            Changed();
        }
    }

    void Fail(String what, Throwable e) {
        Throwable cause = e instanceof bsh.TargetError ? ((bsh.TargetError) e).getTarget() : e;
        failures.add(what + ": " + cause);
        System.out.println("FAILED " + what + ": " + cause);
        if (e.getMessage() != null && e.getMessage().startsWith("script failed"))
            System.out.println(e.getMessage());
        Changed();
    }

    void Changed() {
        synchronized (changes) {
            ++generation;
            changes.notifyAll();
        }
    }

    long Generation() {
        synchronized (changes) {
            return generation;
        }
    }

    // Waits until the generation moves past the one given, at most until the deadline.
    void AwaitChange(long seen, long deadline) throws InterruptedException {
        synchronized (changes) {
            while (generation == seen) {
                long left = deadline - System.currentTimeMillis();
                if (left <= 0)
                    return;
                changes.wait(left);
            }
        }
    }

    // The listener calls: an event block of the session's control request, sent after the
    // script that is running (when Swing fired it there), in the order Swing fired them.
    public void Fired(Session session, int kind, java.util.EventObject event, int eventId) {
        Integer id = sessionIds.get(session);
        if (id == null)
            return;
        Runnable send = () -> {
            try {
                final String[] block = new String[1];
                OnSwing(() -> block[0] = session.Block(kind, event, eventId));
                if (Verbose)
                    System.out.println("event of session " + id + ": " + block[0]);
                Control(id, "CtrlEvent.sjt", block[0], event);
            } catch (Throwable e) {
                Fail("the event of session " + id, e);
            }
        };
        if (inScript)
            held.add(send);
        else
            Queue(send);
    }

    // The program's calls

    // The session created last, and when: the window a person sees in front.
    volatile int lastSession = 0;
    volatile long lastSessionAt = 0;

    // The pane of the session of that id, while the client has it.
    java.awt.Container PaneOf(int id) {
        RunTranscripts.Context context = sessions.get(id);
        return context == null ? null : context.session.Pane;
    }

    @Override
    public void CreateSession(java.awt.Container parent, int id) {
        lastSession = id;
        lastSessionAt = System.currentTimeMillis();
        try {
            RunTranscripts.Context context = new RunTranscripts.Context(this);
            context.session.sink = this;
            context.session.Pane.setBounds(0, 0, parent.getWidth() > 0 ? parent.getWidth() : 1024,
                    parent.getHeight() > 0 ? parent.getHeight() : 768);
            parent.add(context.session.Pane, javax.swing.JLayeredPane.DEFAULT_LAYER);
            // A new session's window comes in front of what the client showed before.
            if (parent instanceof javax.swing.JLayeredPane)
                ((javax.swing.JLayeredPane) parent).moveToFront(context.session.Pane);
            parent.validate();
            sessions.put(id, context);
            sessionIds.put(context.session, id);
            Queue(() -> Control(id, "CtrlInit.sjt", null, null));
        } catch (Exception e) {
            Fail("the new session " + id, e);
        }
    }

    @Override
    public void PostInvokeReq(int id) {
        Queue(() -> Control(id, "CtrlInvoke.sjt", null, null));
    }

    @Override
    public void PostInvokeRequest(int id) {
        PostInvokeReq(id);
    }

    @Override
    public void PostUpdateReq(int id) {
        Queue(() -> Control(id, "CtrlUpdate.sjt", null, null));
    }

    // The client's next request: a connect, which opens a new login window. While the service
    // is away (it stops or starts again), the client tries again.
    @Override
    public void StartReq() {
        Queue(() -> {
            long deadline = System.currentTimeMillis() + 60000;
            for (;;) {
                try {
                    final String page = Request("/SJT/CtrlConnect.sjt", null);
                    RunProgramScript(page);
                    return;
                } catch (Throwable e) {
                    if (System.currentTimeMillis() > deadline) {
                        Fail("the connect", e);
                        return;
                    }
                    System.out.println("the connect failed, again: " + e);
                    try {
                        Thread.sleep(200);
                    } catch (InterruptedException stop) {
                        return;
                    }
                }
            }
        });
    }

    @Override
    public void PostSessionCrash(int id) {
        failures.add("session " + id + " crashed");
        Changed();
    }

    // The program's own scripts: the connect's page, the poll's answers.
    void RunProgramScript(String script) {
        if (Verbose)
            System.out.println("program script:\n" + script);
        try {
            OnSwing(() -> {
                Run(program, script);
                program.session.AfterScript();
            });
        } catch (Throwable e) {
            Fail("a script of the program", e);
        }
    }

    void Start() throws Exception {
        if (StopTimeoutMs != 0) {
            Daemon("ticker", () -> {
                for (;;) {
                    long now = System.nanoTime();
                    if ((now - lastTick) / 1000000 > StopTimeoutMs)
                        ++stops;
                    lastTick = now;
                    try {
                        Thread.sleep(100);
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            });
        }
        Daemon("requests", () -> {
            while (!ended) {
                try {
                    Runnable next = requests.poll(1, java.util.concurrent.TimeUnit.SECONDS);
                    if (next != null) {
                        busy = true;
                        try {
                            next.run();
                        } finally {
                            busy = requests.peek() != null;
                            Changed();
                        }
                    }
                } catch (InterruptedException e) {
                    return;
                }
            }
        });
        final String page = Request("/SJT/CtrlConnect.sjt", null);
        Queue(() -> RunProgramScript(page));
        Daemon("poll", () -> {
            while (!ended) {
                try {
                    String answer = Request("/SJT/CtrlPoll.sjt", null);
                    ++polls;
                    if (Verbose)
                        System.out.println("poll answer at " + Now() + ":\n" + answer);
                    Queue(() -> RunProgramScript(answer));
                } catch (Throwable e) {
                    if (ended)
                        return;
                    if (e instanceof AnswerLost)
                        continue;
                    // A service that starts again closed the poll of before, and a poll that
                    // timed out after a stop of the client ended: the client polls again.
                    if (!ServiceRestarts && !(StopTimeoutMs != 0
                            && e instanceof java.net.SocketTimeoutException)) {
                        Fail("the poll", e);
                        return;
                    }
                    System.out.println("the poll failed, again: " + e);
                    try {
                        Thread.sleep(200);
                    } catch (InterruptedException stop) {
                        return;
                    }
                }
            }
        });
    }

    // A thread of the client that does not keep its program from ending.
    static void Daemon(String name, Runnable body) {
        Thread thread = new Thread(body, name);
        thread.setDaemon(true);
        thread.start();
    }

    // The client trusts the service's own certificate only.
    static void TrustOnly(Path certificate) throws Exception {
        KeyStore store = KeyStore.getInstance(KeyStore.getDefaultType());
        store.load(null, null);
        try (InputStream in = Files.newInputStream(certificate)) {
            int n = 0;
            for (java.security.cert.Certificate c :
                    CertificateFactory.getInstance("X.509").generateCertificates(in))
                store.setCertificateEntry("service" + n++, (X509Certificate) c);
        }
        TrustManagerFactory trust = TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
        trust.init(store);
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(null, trust.getTrustManagers(), null);
        SSLContext.setDefault(context);
        String source = System.getenv("VX_LIVE_SOURCE");
        HttpsURLConnection.setDefaultSSLSocketFactory(source == null || source.isEmpty()
                ? context.getSocketFactory()
                : FromSource(context.getSocketFactory(), java.net.InetAddress.getByName(source)));
        if (source != null && !source.isEmpty()) {
            // The service is reached by an address its certificate does not name (a machine on
            // another network): the certificate itself is the one trusted, whatever its names.
            HttpsURLConnection.setDefaultHostnameVerifier((host, session) -> true);
        }
    }

    // The client's connections leave from the address given (VX_LIVE_SOURCE), as a client on a
    // machine of that address makes them.
    static javax.net.ssl.SSLSocketFactory FromSource(javax.net.ssl.SSLSocketFactory base,
            java.net.InetAddress source) {
        return new javax.net.ssl.SSLSocketFactory() {
            @Override
            public String[] getDefaultCipherSuites() {
                return base.getDefaultCipherSuites();
            }

            @Override
            public String[] getSupportedCipherSuites() {
                return base.getSupportedCipherSuites();
            }

            @Override
            public java.net.Socket createSocket() throws java.io.IOException {
                java.net.Socket socket = base.createSocket();
                socket.bind(new java.net.InetSocketAddress(source, 0));
                return socket;
            }

            @Override
            public java.net.Socket createSocket(String host, int port) throws java.io.IOException {
                java.net.Socket socket = createSocket();
                socket.connect(new java.net.InetSocketAddress(host, port), 20000);
                return socket;
            }

            @Override
            public java.net.Socket createSocket(java.net.InetAddress host, int port)
                    throws java.io.IOException {
                java.net.Socket socket = createSocket();
                socket.connect(new java.net.InetSocketAddress(host, port), 20000);
                return socket;
            }

            @Override
            public java.net.Socket createSocket(String host, int port, java.net.InetAddress local,
                    int localPort) throws java.io.IOException {
                return base.createSocket(host, port, local, localPort);
            }

            @Override
            public java.net.Socket createSocket(java.net.InetAddress host, int port,
                    java.net.InetAddress local, int localPort) throws java.io.IOException {
                return base.createSocket(host, port, local, localPort);
            }

            @Override
            public java.net.Socket createSocket(java.net.Socket socket, String host, int port,
                    boolean autoClose) throws java.io.IOException {
                return base.createSocket(socket, host, port, autoClose);
            }
        };
    }

    public static void main(String[] args) throws Exception {
        TrustOnly(Path.of(args[2]));
        String password = Files.readString(Path.of(args[4])).trim();
        LiveClient client = new LiveClient(args[1]);
        System.out.println("client process: " + ProcessHandle.current().pid());
        LiveUser user =
                new LiveUser(client, Path.of(args[0]), args[5], args.length > 6 ? args[6] : "");
        int status = 1;
        try {
            client.Start();
            user.Act(args[3], password);
            status = client.failures.isEmpty() ? 0 : 1;
        } catch (Throwable e) {
            System.out.println("FAILED the user's steps: " + e);
            e.printStackTrace(System.out);
        } finally {
            client.ended = true;
            client.CloseHeld();
        }
        for (String failure : client.failures)
            System.out.println("script failure: " + failure);
        System.out.println("live client: " + (status == 0 ? "passed" : "failed"));
        System.exit(status);
    }
}
