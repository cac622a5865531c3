// The user at the live client: logs in through the login window, walks the tree, opens the first
// adapter's tabs, and builds a RAID-1 of two free disks with the create wizard of the Actions
// menu, answering the boxes that ask on the way. Every step waits until the windows show what it
// needs (a node, a tab, a frame), checked after each script the client ran; the bound only ends a
// run that would otherwise hang. Screenshots of the main window and of the wizard go to the output
// folder, named in the log. When the adapter is to refuse the create, the user must be shown the
// refusal in an error box, and the tree gains no drive. When the test takes the layout's second
// disk while the wizard is open, the wizard must stop offering it and drop it from the layout,
// and offer it again once the test gives it back; the user cancels it. To see whether Create is offered, the user takes write
// access, opens the first adapter's Actions menu and tells the state of its Create entry. Every run
// ends with a logout.
package SJT;

import java.awt.Component;
import java.awt.Container;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import javax.swing.*;
import javax.swing.tree.TreeModel;
import javax.swing.tree.TreeNode;
import javax.swing.tree.TreePath;

public class LiveUser {
    private static final long BOUND_MS = 60000;
    private final LiveClient client;
    private final Path output;
    private final String name;
    private final boolean refused;
    private final boolean taken;
    private final boolean offered;
    // The user's session ends elsewhere: the test restarts the service ("restart") or stops the
    // client past the lost-client time ("away") once the user has the tree; the user must then be
    // shown the login window. "logout-apply": the user logs out while the apply box of a changed
    // setting is open and must get the login window.
    private final boolean restart;
    private final boolean away;
    private final boolean logoutApply;
    // "logout-unread", "logout-gone", "logout-held": the user logs out with File, Logout and Yes,
    // and the answer of the close, which carries the login window, goes (LiveClient.
    // LoseCloseAnswer): the user must get the login window all the same, and one only, also while
    // the connection of an answer held stays open and after it closes.
    private final int logoutLost;
    // "stopped": the test stops the client (SIGSTOP) with requests in flight once the user has the
    // tree, and starts the first disk's locate LED meanwhile; the client takes those requests for
    // timed out (LiveClient.StopTimeoutMs). The user must then be shown the change in the event
    // list, or the login window.
    private final boolean stopped;
    // "revoked": the test takes the administrator's right while the user is about to apply a
    // changed setting; the user must be shown the refusal at once.
    private final boolean revoked;
    // "locked": the same with the account locked: the session ends after the refusal, and the
    // user gets the login window.
    private final boolean locked;
    // "box-unread", "box-gone", "box-held": the answer of the user's click on Edit, which asks in a
    // question box whether to take write access, is lost in that way (LiveClient.losses), and the
    // test changes the adapter's rebuild rate meanwhile; the box must come back by itself, in front
    // of the old rate, and once the user answers it the window must show the new rate.
    private final String boxLost;
    // "row-" and pairs of a request ("init", "poll", "invoke", "next", "event") and a way of
    // losing its answer, joined by "-": the answers of those requests are lost one after the other
    // (from the main window's init on, or from the refresh of a change of the test's on), and the
    // window must go on, never ending the session, and show the rate the test sets after the
    // last loss.
    private final List<String[]> rowLost = new ArrayList<>();
    // "logins-N": the user logs in N times with the right password, each soon after a start of
    // the service, which the test restarts (the file it writes then says so) after each logout;
    // every login must let the user in.
    private final int logins;
    // "refusal": the user logs in with the right password while the test keeps the service from
    // letting anybody in (the file it writes then says so) and reads the box, then logs in again
    // once the test has taken the cause away (the next file), and must be let in.
    private final boolean refusal;
    // "typing-" and milliseconds, joined by "-": the user logs in as a person does, once for each
    // time given: the client connects without login data (its first connect, then a new one
    // after the logout of the try before), the login window shows, the user types name and
    // password for that long and clicks Login; the main window must come. Each try is timed
    // ("[ timed ]" lines: the connect until the window shows, the click until the main window),
    // and a window closed while the user types fails the run at once.
    private final List<Long> typing = new ArrayList<>();
    // "table-<dialog>-<ways>": the user walks through a dialog again and again (TableWalks):
    // "edit", the first adapter's Settings tab's Edit, write access taken in its question box, a
    // rate typed, OK and Apply; "logout", File, Logout, Yes, and a login again; "create", the
    // first adapter's create wizard with its write-access box and its confirmation, a RAID-1 of
    // two disks, then the drive deleted again uncounted; "delete", a drive made uncounted, then
    // deleted through its Actions menu with its write-access box and its typed question. The first
    // walk counts its control requests, and the walks after it lose every one of them once, in
    // the row's ways ("reset"; "others": "unread", "gone" and "held" in turn); every walk must
    // end in its outcome, each box shown once and answered in front, the action run once, and
    // never in a login window the walk did not ask for.
    // "behind": with the create wizard's confirmation box open, the user presses Create on the
    // wizard behind it (ClickBehindTheBox).
    private final boolean behind;
    private final String tableDialog;
    private final String tableWay;
    private String tableUser = "";
    private String tablePassword = "";
    // When the walk's outcome showed.
    private long outcomeAt = 0;
    // The boxes answered so far: their titles and texts.
    private final List<String> boxes = new ArrayList<>();

    LiveUser(LiveClient client, Path output, String name, String mode) {
        this.client = client;
        this.output = output;
        this.name = name;
        this.refused = mode.equals("refused");
        this.taken = mode.equals("taken");
        this.offered = mode.equals("offered");
        this.restart = mode.equals("restart");
        this.away = mode.equals("away");
        this.stopped = mode.equals("stopped");
        this.logoutApply = mode.equals("logout-apply");
        this.logoutLost = mode.equals("logout-unread") ? 1
                : mode.equals("logout-gone") ? 2 : mode.equals("logout-held") ? 3 : 0;
        this.revoked = mode.equals("revoked");
        this.locked = mode.equals("locked");
        this.boxLost = mode.startsWith("box-") ? mode.substring(4) : "";
        this.logins = mode.startsWith("logins-") ? Integer.parseInt(mode.substring(7)) : 0;
        this.refusal = mode.equals("refusal");
        if (mode.startsWith("typing-"))
            for (String ms : mode.substring(7).split("-"))
                typing.add(Long.parseLong(ms));
        this.behind = mode.equals("behind");
        final String[] table = mode.startsWith("table-") ? mode.split("-") : new String[] {"", "", ""};
        this.tableDialog = table[1];
        this.tableWay = table[2];
        if (mode.startsWith("row-")) {
            String[] parts = mode.substring(4).split("-");
            for (int i = 0; i + 1 < parts.length; i += 2)
                rowLost.add(new String[] {REQUESTS.get(parts[i]), parts[i + 1]});
        }
        LiveClient.ServiceRestarts = restart || logins != 0;
        LiveClient.StopTimeoutMs = stopped ? 2000 : 0;
    }

    // The requests whose answers a row loses, by their names in the mode.
    private static final java.util.Map<String, String> REQUESTS = java.util.Map.of("init",
            "CtrlInit", "poll", "CtrlPoll", "invoke", "CtrlInvoke", "next", "CtrlNext", "event",
            "CtrlEvent");

    // Waits until probe, run on the thread of the windows once the client is idle (every request
    // answered, every event sent), gives a result: a person, too, acts on what the window shows
    // once it has settled.
    <T> T Await(String what, Callable<T> probe) throws Exception {
        long deadline = System.currentTimeMillis() + BOUND_MS;
        for (;;) {
            if (!client.failures.isEmpty())
                throw new IllegalStateException("a script failed while waiting for " + what);
            long seen = client.Generation();
            final Object[] result = new Object[1];
            LiveClient.OnSwing(() -> result[0] = client.Idle() ? probe.call() : null);
            if (result[0] != null && !Boolean.FALSE.equals(result[0])) {
                System.out.println("seen: " + what);
                @SuppressWarnings("unchecked")
                T found = (T) result[0];
                return found;
            }
            if (System.currentTimeMillis() > deadline) {
                LiveClient.OnSwing(() -> Dump(client.Main.getContentPane(), 0));
                throw new IllegalStateException("never saw " + what);
            }
            client.AwaitChange(seen, deadline);
        }
    }

    // The user's session, ended with a logout as a person ends it, so that the service does not
    // wait for a session left open when it stops.
    void Act(String user, String password) throws Exception {
        if (!typing.isEmpty()) {
            TypedLogins(user, password);
            return;
        }
        if (restart || away) {
            ComesBack(LogIn(user, password));
            return;
        }
        if (stopped) {
            ShownAfterTheStop(LogIn(user, password));
            return;
        }
        if (revoked || locked) {
            JTree tree = LogIn(user, password);
            ChangeWithoutTheRight(tree);
            if (locked)
                AwaitTheLoginWindowInsteadOf(tree);
            else
                LogOut(tree);
            return;
        }
        if (logoutApply) {
            LogOutWithTheApplyBoxOpen(LogIn(user, password));
            return;
        }
        if (logins != 0) {
            LogInAfterStarts(user, password);
            return;
        }
        if (refusal) {
            LogOut(RefusedThenLetIn(user, password));
            return;
        }
        if (!boxLost.isEmpty()) {
            LogOut(BoxComesBack(LogIn(user, password)));
            return;
        }
        if (!rowLost.isEmpty()) {
            LogOut(GoesOnAfterTheRow(user, password));
            return;
        }
        if (behind) {
            LogOut(ClickBehindTheBox(LogIn(user, password)));
            return;
        }
        if (!tableDialog.isEmpty()) {
            tableUser = user;
            tablePassword = password;
            LogOut(TableWalks(LogIn(user, password)));
            return;
        }
        if (logoutLost != 0) {
            JTree tree = LogIn(user, password);
            LiveClient.LoseCloseAnswer = logoutLost;
            LogOut(tree);
            AwaitTheLoginWindowInsteadOf(tree);
            System.out.println("the login window came after "
                    + (System.currentTimeMillis() - client.closeLostAt) + " ms");
            OneLoginWindow("as the login window came");
            if (logoutLost == 3) {
                // The held answer's connection stays open over the next poll, then closes; the
                // poll after that leaves the one window too.
                AwaitPolls(1);
                OneLoginWindow("at a poll after, the answer still held");
                client.CloseHeld();
                AwaitPolls(1);
                OneLoginWindow("at a poll after the held answer's close, "
                        + (System.currentTimeMillis() - client.closeLostAt) + " ms after the loss");
            }
            return;
        }
        LogOut(Use(user, password));
    }

    // The user waits while the test ends the session elsewhere (the file it writes then says so);
    // then the client's next poll must bring the login window, within one poll's 12 s.
    void ComesBack(JTree tree) throws Exception {
        long back = AwaitTheTest();
        AwaitTheLoginWindowInsteadOf(tree);
        System.out.println("the login window came after " + (System.currentTimeMillis() - back) + " ms");
    }

    // The user waits while the test does its part elsewhere, until the file it writes then says
    // so; the time it came back.
    long AwaitTheTest() throws Exception {
        Path done = output.resolve(name + "-back");
        java.nio.file.Files.deleteIfExists(done);
        System.out.println("the user waits for the session's end: " + done);
        long deadline = System.currentTimeMillis() + BOUND_MS;
        while (!java.nio.file.Files.exists(done)) {
            if (System.currentTimeMillis() > deadline)
                throw new IllegalStateException("the session's end never came");
            Thread.sleep(20);
        }
        return System.currentTimeMillis();
    }

    // Back from the stop, the user is shown the change made meanwhile in the event list of a live
    // window (a row more of the locate LED's start than before), or the login window; a live
    // window the user then leaves with a logout.
    void ShownAfterTheStop(JTree tree) throws Exception {
        final int[] before = new int[1];
        LiveClient.OnSwing(() -> before[0] = LocateStarts());
        long back = AwaitTheTest();
        String shown = Await("the change or the login window", () -> {
            if (LoginWindowInFront(tree))
                return "the login window";
            return LocateStarts() > before[0] ? "the change" : null;
        });
        System.out.println("after the stop: " + shown + " after " + (System.currentTimeMillis() - back)
                + " ms");
        if (shown.equals("the change"))
            LogOut(tree);
    }

    // With write access taken, the user changes the adapter's rebuild rate up to the box that
    // applies it; once the test has taken the right (the file it writes then says so), the user
    // presses Apply: the refusal's box, and how long after the press it came.
    void ChangeWithoutTheRight(JTree tree) throws Exception {
        OpenTheApplyBox(tree);
        JInternalFrame apply = Frame("Apply changed settings: ");
        JButton press = Await("Apply enabled", () -> Button(apply, "Apply", true));
        Path done = output.resolve(name + "-right");
        java.nio.file.Files.deleteIfExists(done);
        System.out.println("the user waits for the right to be taken: " + done);
        long deadline = System.currentTimeMillis() + BOUND_MS;
        while (!java.nio.file.Files.exists(done)) {
            if (System.currentTimeMillis() > deadline)
                throw new IllegalStateException("the right was never taken");
            Thread.sleep(20);
        }
        long pressed = System.currentTimeMillis();
        LiveClient.OnSwing(() -> press.doClick(0));
        // The box shows the state of each change in its table.
        String refusal = Await("the refusal in the box", () -> {
            for (JTable table : All(JTable.class, apply))
                for (int row = 0; row < table.getRowCount(); ++row)
                    for (int column = 0; column < table.getColumnCount(); ++column) {
                        String cell = String.valueOf(table.getValueAt(row, column));
                        if (cell.contains("denied"))
                            return cell.replace('\t', ' ');
                    }
            return null;
        });
        System.out.println("the refusal came after " + (System.currentTimeMillis() - pressed)
                + " ms: " + refusal);
        // A locked account's session ends by itself once the refusal is shown.
        if (locked)
            return;
        JButton ok = Await("OK in the box", () -> Button(apply, "OK", true));
        LiveClient.OnSwing(() -> ok.doClick(0));
        Await("the boxes closed after the refusal", () -> {
            AnswerBoxes();
            return Frame("Apply changed settings: ") == null && Frame("Edit: ") == null;
        });
    }

    // A login window, in front of whatever the client showed before (the window of the session
    // that ended, a page that says why).
    void AwaitTheLoginWindowInsteadOf(JTree tree) throws Exception {
        Await("the login window in front", () -> LoginWindowInFront(tree));
        final List<String> shown = new ArrayList<>();
        LiveClient.OnSwing(() -> {
            for (JLabel label : All(JLabel.class))
                if (label.isShowing() && label.getText() != null && !label.getText().isBlank())
                    shown.add(label.getText().trim());
        });
        System.out.println("shown: " + shown);
    }

    // The login windows showing: one, else the run fails.
    void OneLoginWindow(String when) throws Exception {
        final int[] windows = new int[1];
        LiveClient.OnSwing(() -> {
            for (JPasswordField field : All(JPasswordField.class))
                if (field.isShowing())
                    ++windows[0];
        });
        if (windows[0] != 1)
            throw new IllegalStateException(windows[0] + " login windows " + when);
        System.out.println("one login window " + when);
    }

    // Until the client has had n more poll answers and run them.
    void AwaitPolls(int n) throws Exception {
        final int until = client.polls + n;
        Await(n + " poll answers more", () -> client.polls >= until);
    }

    // The rows of the event lists that tell of a locate LED's start, on the thread of the windows.
    int LocateStarts() {
        int rows = 0;
        for (JTable table : All(JTable.class))
            for (int row = 0; row < table.getRowCount(); ++row)
                for (int column = 0; column < table.getColumnCount(); ++column)
                    if (String.valueOf(table.getValueAt(row, column)).contains("Locate LED started"))
                        ++rows;
        return rows;
    }

    // Whether a login window stands in front of the window of tree, on the thread of the windows.
    boolean LoginWindowInFront(JTree tree) {
        AnswerBoxes();
        JPasswordField secret = Showing(JPasswordField.class);
        if (secret == null)
            return false;
        java.awt.Container content = client.Main.getContentPane();
        java.awt.Component window = secret;
        while (window != null && window.getParent() != content)
            window = window.getParent();
        return window != null && ((JLayeredPane) content).getPosition(window) == 0
                && !SwingUtilities.isDescendingFrom(tree, window);
    }

    // Settings, Edit, a rate typed, OK: the box that applies the change is open; then File,
    // Logout, Yes.
    void LogOutWithTheApplyBoxOpen(JTree tree) throws Exception {
        OpenTheApplyBox(tree);
        JMenuItem logout = LogoutEntry();
        LiveClient.OnSwing(() -> logout.doClick(0));
        final int before = boxes.size();
        Await("the question whether to close the session", () -> {
            AnswerBoxes();
            return boxes.size() > before;
        });
        System.out.println("asked: " + boxes.get(boxes.size() - 1));
        AwaitTheLoginWindowInsteadOf(tree);
    }

    // The first adapter's Settings tab, Edit (write access taken on the way), a rate typed, OK:
    // the box that applies the change is open.
    void OpenTheApplyBox(JTree tree) throws Exception {
        Select(tree, "Test adapter 0");
        JTabbedPane tabs = Await("the adapter's Settings tab", () -> {
            for (JTabbedPane pane : All(JTabbedPane.class))
                if (pane.isShowing() && pane.getTabCount() >= 2
                        && "Settings".equals(pane.getTitleAt(1)))
                    return pane;
            return null;
        });
        LiveClient.OnSwing(() -> tabs.setSelectedIndex(1));
        JButton edit = Await("the Edit button of the settings",
                () -> Button((Container) tabs.getComponentAt(1), "Edit", true));
        LiveClient.OnSwing(() -> edit.doClick(0));
        // The question whether to take write access first.
        JInternalFrame dialog = Await("the settings dialog", () -> {
            AnswerBoxes();
            return Frame("Edit: ");
        });
        JSpinner rate = Await("the dialog's rate", () -> {
            List<JSpinner> spinners = All(JSpinner.class, dialog);
            return spinners.isEmpty() ? null : spinners.get(0);
        });
        LiveClient.OnSwing(() -> rate.setValue(57));
        JButton ok = Await("OK enabled", () -> Button(dialog, "OK", true));
        LiveClient.OnSwing(() -> ok.doClick(0));
        Await("the box that applies the change", () -> Frame("Apply changed settings: "));
    }

    // Logins, each on a service started just before: the user logs in and waits while the test
    // starts the service again under the window, whose first poll then brings a new login
    // window, and logs in at once. A refusal ("Login failed!") is counted and answered, and the
    // user tries again. The last window ends with a logout.
    void LogInAfterStarts(String user, String password) throws Exception {
        int refused = 0;
        JTree[] last = {null};
        for (int n = 0; n < logins; ++n) {
            if (last[0] != null) {
                AwaitFile("the service to start again", "-restarted");
                Await("the login window in front", () -> LoginWindowInFront(last[0]));
            }
            JTree tree = null;
            while (tree == null) {
                final int before = boxes.size();
                LogIn(user, password, () -> {}, false);
                String seen = Await("the main window or a refusal", () -> {
                    for (int i = before; i < boxes.size(); ++i)
                        if (boxes.get(i).contains("Login failed"))
                            return "refused";
                    AnswerBoxes();
                    return MainTree() != null ? "in" : null;
                });
                if (seen.equals("refused")) {
                    ++refused;
                    System.out.println("login " + (n + 1) + " refused: " + boxes.get(boxes.size() - 1));
                } else {
                    tree = MainTree();
                }
            }
            // The window has settled (the requests of its start answered) when the adapter's
            // tabs show: the start that follows finds no request of it on its way.
            SettingsTab(tree);
            last[0] = tree;
        }
        System.out.println("logins refused: " + refused + " of " + logins);
        LogOut(last[0]);
    }

    // One login refused for a cause the test set, whose box the user reads for as long as the
    // test takes (the next file) and closes, and one after the test took the cause away: the main
    // window.
    JTree RefusedThenLetIn(String user, String password) throws Exception {
        AwaitFile("the cause of a refusal", "-refusing");
        LogIn(user, password, () -> {}, false);
        String seen = Await("the main window or a refusal", () -> {
            for (JOptionPane pane : All(JOptionPane.class)) {
                JInternalFrame frame = (JInternalFrame) SwingUtilities
                        .getAncestorOfClass(JInternalFrame.class, pane);
                if (pane.isShowing() && frame != null && frame.getTitle().contains("Login failed"))
                    return (frame.getTitle() + ": " + Texts(pane)).replace('\n', ' ');
            }
            AnswerBoxes();
            return MainTree() != null ? "let in" : null;
        });
        System.out.println("the refusal: " + seen);
        if (seen.equals("let in"))
            return MainTree();
        AwaitFile("the refusal's box to be read", "-reading");
        LiveClient.OnSwing(this::AnswerBoxes);
        AwaitFile("the cause to go", "-mended");
        return LogIn(user, password);
    }

    // The main window's tree with the adapters, showing, or null; on the thread of the windows.
    JTree MainTree() {
        for (JTree t : All(JTree.class))
            if (t.isShowing() && Listens(t.getTreeSelectionListeners())
                    && Outline(t.getModel()).contains("Test adapter 0"))
                return t;
        return null;
    }

    // The first adapter's Settings tab, shown.
    JTabbedPane SettingsTab(JTree tree) throws Exception {
        Select(tree, "Test adapter 0");
        JTabbedPane tabs = Await("the adapter's Settings tab", () -> {
            for (JTabbedPane pane : All(JTabbedPane.class))
                if (pane.isShowing() && pane.getTabCount() >= 2
                        && "Settings".equals(pane.getTitleAt(1)))
                    return pane;
            return null;
        });
        LiveClient.OnSwing(() -> tabs.setSelectedIndex(1));
        Await("the Settings tab", () -> tabs.getSelectedIndex() == 1
                && Button((Container) tabs.getComponentAt(1), "Edit", true) != null);
        return tabs;
    }

    // The rebuild rate the Settings tab shows ("30 (%)"), on the thread of the windows.
    static String Rate(JTabbedPane tabs) {
        for (String text : Texts(tabs.getComponentAt(1)))
            if (text.matches("\\d+ \\(%\\)"))
                return text;
        return null;
    }

    // The question box showing, in front of the main window, or null.
    JOptionPane ShownBox() {
        for (JOptionPane pane : All(JOptionPane.class))
            if (pane.isShowing() && !All(JButton.class, pane).isEmpty())
                return pane;
        return null;
    }

    // The user clicks Edit on the Settings tab, and its answer, the question box, is lost; the
    // test changes the rate meanwhile. The user waits, clicking nothing, for the box to come back
    // by itself; behind it the tab still shows the rate of before, not the new one as though it
    // were live. The user answers No, and the tab shows the new rate.
    JTree BoxComesBack(JTree tree) throws Exception {
        JTabbedPane tabs = SettingsTab(tree);
        final String[] before = new String[1];
        LiveClient.OnSwing(() -> before[0] = Rate(tabs));
        JButton edit = Button((Container) tabs.getComponentAt(1), "Edit", true);
        client.losses.add(new String[] {"CtrlEvent", boxLost});
        LiveClient.OnSwing(() -> edit.doClick(0));
        Await("the answer of the click lost", () -> client.losses.isEmpty());
        final String rate = AwaitFile("the rate to be changed", "-changed") + " (%)";
        JOptionPane box = Await("the question box back", this::ShownBox);
        final String[] behind = new String[1];
        final String[] texts = new String[1];
        LiveClient.OnSwing(() -> {
            behind[0] = Rate(tabs);
            texts[0] = String.join(" ", Texts(box));
        });
        System.out.println("the box came back after "
                + (System.currentTimeMillis() - client.lastLossAt) + " ms: " + texts[0]
                + "; behind it " + behind[0] + ", before " + before[0] + ", set " + rate);
        JButton no = Button(box, "No", true);
        if (no == null)
            throw new IllegalStateException("the box has no No: " + texts[0]);
        LiveClient.OnSwing(() -> no.doClick(0));
        Await("the box closed", () -> ShownBox() == null);
        Await("the new rate " + rate, () -> rate.equals(Rate(tabs)));
        System.out.println("the new rate shown after "
                + (System.currentTimeMillis() - client.lastLossAt) + " ms");
        return tree;
    }

    // The answers of the row are lost one after the other: from the main window's init on, as
    // the user logs in, or from the refresh of the rate that the test changes while the window
    // shows the Settings tab. Then the test sets the rate again; the window must never end in the
    // login window, and must show that rate on the Settings tab.
    JTree GoesOnAfterTheRow(String user, String password) throws Exception {
        final boolean atLogin = rowLost.get(0)[0].equals("CtrlInit");
        JTree tree = null;
        if (atLogin) {
            LogIn(user, password, () -> client.losses.addAll(rowLost), false);
        } else {
            tree = LogIn(user, password);
            SettingsTab(tree);
            client.losses.addAll(rowLost);
            AwaitFile("the rate to be changed", "-changing");
        }
        long deadline = System.currentTimeMillis() + BOUND_MS;
        while (!client.losses.isEmpty()) {
            if (System.currentTimeMillis() > deadline)
                throw new IllegalStateException("the row's answers never went: " + client.losses.size() + " left");
            Thread.sleep(20);
        }
        final String rate = AwaitFile("the rate to be changed after the row", "-changed") + " (%)";
        final long lastLoss = client.lastLossAt;
        if (tree == null) {
            // The user clicks the first adapter as soon as the window shows, while the client
            // may still have requests of its start on their way.
            final JTree[] shown = {null};
            long bound = System.currentTimeMillis() + BOUND_MS;
            while (shown[0] == null) {
                if (System.currentTimeMillis() > bound)
                    throw new IllegalStateException("never saw the main window's tree");
                if (!client.failures.isEmpty())
                    throw new IllegalStateException("a script failed while waiting for the tree");
                LiveClient.OnSwing(() -> {
                    JTree t = MainTree();
                    TreePath adapter = t == null ? null : Find(t.getModel(), "Test adapter 0");
                    if (adapter != null) {
                        t.setSelectionPath(adapter);
                        shown[0] = t;
                    }
                });
                Thread.sleep(5);
            }
            System.out.println("clicked the first adapter as the window showed, the client "
                    + (client.Idle() ? "idle" : "busy"));
            tree = AwaitTree();
        }
        JTabbedPane tabs = SettingsTab(tree);
        final JTree shown = tree;
        Await("the rate " + rate + " set after the row", () -> {
            if (LoginWindowInFront(shown))
                throw new IllegalStateException("the session ended in the login window");
            return rate.equals(Rate(tabs));
        });
        final long now = System.currentTimeMillis();
        System.out.println("the window works after " + (now - lastLoss) + " ms of the last loss, "
                + (now - client.firstLossAt) + " ms of the first");
        return tree;
    }

    // The walks of the table's dialog: the first counts the control requests it sends; walk k of
    // the WALKS after it loses its k-th request and every WALKS-th after that, so that the walks
    // lose each request of the first once. Each step that a loss held up comes within one answer
    // wait of it (the log's "step ... came after" lines tell when). The main window's tree after
    // the last.
    static final int WALKS = 8;
    // The request of the walk that the walk loses first (0: none), while it counts (Counted).
    private int walkLoseAt = 0;
    // The requests that the counted part of the walk sent.
    private int walkRequests = 0;

    JTree TableWalks(JTree tree) throws Exception {
        if (tableDialog.equals("edit"))
            SettingsTab(tree);
        tree = Walk(tree, 0);
        final int requests = walkRequests;
        System.out.println("walk 0 sends " + requests + " requests");
        client.loseWays = tableWay.equals("others") ? new String[] {"unread", "gone", "held"}
                                                    : new String[] {tableWay};
        client.loseEvery = WALKS;
        for (int k = 1; k <= WALKS; ++k) {
            client.lostRequest = "";
            walkLoseAt = k;
            tree = Walk(tree, k);
        }
        return tree;
    }

    // The part of a walk that the table counts and loses requests of: what the user does in it.
    <T> T Counted(Callable<T> part) throws Exception {
        client.loseAt = walkLoseAt;
        client.counted = 0;
        try {
            return part.call();
        } finally {
            walkRequests = client.counted;
            client.loseAt = 0;
            client.counted = -1;
        }
    }

    // One walk of the table's dialog; the main window's tree after it. The create and the delete
    // of a drive walk through one of them, counted, and the other one, which gives the walk its
    // drive or takes it away again, uncounted.
    JTree Walk(JTree tree, int n) throws Exception {
        final String done;
        final JTree shown = tree;
        switch (tableDialog) {
        case "edit":
            done = Counted(() -> EditWalk(shown, n));
            break;
        case "logout":
            tree = Counted(() -> LogoutWalk(shown));
            done = "the main window again";
            break;
        case "create": {
            final String drive = Counted(() -> CreateWalk(shown));
            DeleteWalk(tree, drive);
            done = drive + " made";
            break;
        }
        case "delete": {
            final String drive = CreateWalk(tree);
            Counted(() -> DeleteWalk(shown, drive));
            done = drive + " deleted";
            break;
        }
        default:
            throw new IllegalStateException("no dialog " + tableDialog);
        }
        final String lost = client.lostRequest;
        System.out.println("walk " + n + ": " + done
                + (lost.isEmpty() ? ", nothing lost"
                                  : client.lastLossAt > outcomeAt
                                          ? ", " + lost + " lost after it (" + client.lostWay + ")"
                                          : " after " + (outcomeAt - client.lastLossAt)
                                                  + " ms of the loss of " + lost + " ("
                                                  + client.lostWay + ")"));
        return tree;
    }

    // A step of a walk: the user acts, and waits until probe gives its result. A click whose
    // request never reached the service (reset) left everything as it was, and the user, whom
    // nothing answered, does it again (again; none where the act leaves nothing to do again).
    <T> T Step(String what, LiveClient.SwingWork act, LiveClient.SwingWork again,
            Callable<T> probe) throws Exception {
        final int[] from = {client.sent};
        final int losses = client.lossLog.size();
        LiveClient.OnSwing(act);
        T found = Await(what, () -> {
            T result = probe.call();
            if (result != null && !Boolean.FALSE.equals(result))
                return result;
            if (again != null && ClickMissed(from[0], 0)) {
                System.out.println("the click never reached the service: again for " + what);
                from[0] = client.sent;
                again.Run();
            }
            return null;
        });
        // Each loss held the step up until it came, or until the client, going on, sent its
        // next request that went.
        final long now = System.currentTimeMillis();
        synchronized (client.lossLog) {
            for (int i = losses; i < client.lossLog.size(); ++i) {
                Object[] loss = client.lossLog.get(i);
                long until = i + 1 < client.lossLog.size() ? (long) client.lossLog.get(i + 1)[2] : now;
                System.out.println("step \"" + what + "\" came after " + (until - (long) loss[2])
                        + " ms of the loss of " + loss[0] + " (" + loss[1] + ")");
            }
        }
        return found;
    }

    // Whether the first event the client sent after its request number from (of listener kind
    // kind, any when 0) never reached the service, or named no object: the user's click did
    // nothing.
    boolean ClickMissed(int from, int kind) {
        synchronized (client.events) {
            for (int[] event : client.events)
                if (event[0] > from && (kind == 0 || event[1] == kind))
                    return event[2] == 0 || client.resetEvents.contains(event[0]);
        }
        return false;
    }

    // Whether the opening of a menu that the client sent after its request number from (a popup
    // menu's event "will become visible") was answered.
    boolean OpeningAnswered(int from) {
        synchronized (client.events) {
            for (int[] event : client.events)
                if (event[0] > from && event[1] == 22)
                    return event[3] == 1;
        }
        return false;
    }

    // Whether the client sent a request that the service asked for through its poll (an invoke,
    // an update) after its request number from.
    boolean WentOnSince(int from) {
        synchronized (client.paths) {
            for (String path : client.paths.subList(Math.min(from, client.paths.size()),
                         client.paths.size()))
                if (path.endsWith("/CtrlInvoke.sjt") || path.endsWith("/CtrlUpdate.sjt"))
                    return true;
        }
        return false;
    }

    // The entries of the Actions menu the user saw at its last openings: the service builds the
    // entries anew as the menu opens, and the user waits for them.
    private final java.util.Set<Component> entriesSeen =
            java.util.Collections.newSetFromMap(new java.util.IdentityHashMap<>());

    // The enabled entry of the Actions menu built at this opening whose text begins with entry,
    // or null; on the thread of the windows.
    JMenuItem Entry(JMenu actions, String entry) {
        for (Component item : actions.getMenuComponents())
            if (item instanceof JMenuItem && item.isEnabled() && !entriesSeen.contains(item)
                    && String.valueOf(((JMenuItem) item).getText()).startsWith(entry))
                return (JMenuItem) item;
        return null;
    }

    // The user opens the Actions menu, chooses its entry once the menu has its entries, and waits
    // until probe gives its result; a choice that did nothing (its request never reached the
    // service, or named an entry the service had dropped meanwhile) is made again from the menu
    // opened anew.
    <T> T ChooseAction(JMenu actions, String entry, String what, Callable<T> probe)
            throws Exception {
        for (;;) {
            final int[] opened = {client.sent};
            JMenuItem item = Step("the entry " + entry, () -> actions.setPopupMenuVisible(true), () -> {
                opened[0] = client.sent;
                actions.setPopupMenuVisible(false);
                actions.setPopupMenuVisible(true);
            }, () -> {
                JMenuItem fresh = Entry(actions, entry);
                if (fresh == null && OpeningAnswered(opened[0]) && WentOnSince(opened[0])) {
                    // The service answered the opening without new entries (the menu was busy
                    // with a build whose request went), and has gone on since: the user opens the
                    // menu again.
                    opened[0] = client.sent;
                    actions.setPopupMenuVisible(false);
                    actions.setPopupMenuVisible(true);
                }
                return fresh;
            });
            final int from = client.sent;
            final Object[] found = {null};
            // As a click does: the menu closes, then the entry runs.
            String came = Step(what, () -> {
                for (Component seen : actions.getMenuComponents())
                    entriesSeen.add(seen);
                MenuSelectionManager.defaultManager().clearSelectedPath();
                actions.setPopupMenuVisible(false);
                item.doClick(0);
            }, null, () -> {
                T result = probe.call();
                if (result != null && !Boolean.FALSE.equals(result)) {
                    found[0] = result;
                    return "done";
                }
                return ClickMissed(from, 1) ? "missed" : null;
            });
            if (came.equals("done")) {
                @SuppressWarnings("unchecked")
                T result = (T) found[0];
                return result;
            }
            System.out.println("the choice of " + entry + " did nothing: the menu again");
        }
    }

    // The box in front, answered as a person answers it: its first button (Yes, OK), with "yes"
    // typed first where it asks for it. A box shown twice, or two at once, fails the run: a person
    // would answer the one behind as well. Whether a box was answered; on the thread of the
    // windows.
    boolean AnswerFrontBox() {
        List<JOptionPane> shown = new ArrayList<>();
        for (JOptionPane pane : All(JOptionPane.class))
            if (pane.isShowing() && !All(JButton.class, pane).isEmpty())
                shown.add(pane);
        if (shown.isEmpty())
            return false;
        if (shown.size() > 1) {
            List<String> texts = new ArrayList<>();
            for (JOptionPane pane : shown)
                texts.add(String.join(" ", Texts(pane)));
            client.failures.add("boxes shown at once: " + texts);
            System.out.println("FAILED boxes shown at once: " + texts);
            client.Changed();
            return false;
        }
        JOptionPane box = shown.get(0);
        for (JTextField field : All(JTextField.class, box))
            if (field.isShowing() && field.isEditable())
                field.setText("yes");
        JInternalFrame frame =
                (JInternalFrame) SwingUtilities.getAncestorOfClass(JInternalFrame.class, box);
        boxes.add((frame != null ? frame.getTitle() : "") + ": " + Texts(box));
        JButton first = All(JButton.class, box).get(0);
        System.out.println("box: " + Texts(box) + " -> " + first.getText());
        first.doClick(0);
        return true;
    }

    // The user changes the first adapter's rebuild rate through the Settings tab's Edit, write
    // access taken in the question box, and gives the access back; the rate set.
    String EditWalk(JTree tree, int n) throws Exception {
        JTabbedPane tabs = SettingsTab(tree);
        JButton edit =
                Await("Edit enabled", () -> Button((Container) tabs.getComponentAt(1), "Edit", true));
        JInternalFrame dialog = Step("the settings dialog", () -> edit.doClick(0),
                () -> edit.doClick(0), () -> {
                    AnswerFrontBox();
                    return Frame("Edit: ");
                });
        JSpinner rate = Await("the dialog's rate", () -> {
            List<JSpinner> spinners = All(JSpinner.class, dialog);
            return spinners.isEmpty() ? null : spinners.get(0);
        });
        final int[] value = {50 + n % 40};
        if (String.valueOf(value[0]).equals(String.valueOf(rate.getValue())))
            ++value[0];
        JButton ok = Step("OK enabled", () -> rate.setValue(value[0]),
                () -> rate.setValue(++value[0]), () -> Button(dialog, "OK", true));
        JInternalFrame apply = Step("the box that applies the change", () -> ok.doClick(0),
                () -> ok.doClick(0), () -> Frame("Apply changed settings: "));
        JButton press = Await("Apply enabled", () -> Button(apply, "Apply", true));
        Step("the dialog closed by the apply", () -> press.doClick(0), () -> press.doClick(0),
                () -> {
                    AnswerFrontBox();
                    return Frame("Apply changed settings: ") == null && Frame("Edit: ") == null;
                });
        final String shown = value[0] + " (%)";
        Await("the rate " + shown + " on the tab", () -> {
            if (LoginWindowInFront(tree))
                throw new IllegalStateException("the session ended in the login window");
            return shown.equals(Rate(tabs));
        });
        outcomeAt = System.currentTimeMillis();
        GiveAccessBack();
        return "the rate " + value[0] + " shown";
    }

    // The tool bar's access box back at read only, so that the next walk is asked again.
    void GiveAccessBack() throws Exception {
        JComboBox<?> access = Await("the access box", () -> {
            for (JComboBox<?> box : All(JComboBox.class))
                if (box.isShowing() && box.getItemCount() == 2 && Listens(box.getActionListeners()))
                    return box;
            return null;
        });
        // The box shows the choice at once; one that never reached the service left it with
        // write access, and the user chooses again, through write access, which the session
        // holds already.
        final int[] from = {client.sent};
        LiveClient.OnSwing(() -> {
            if (access.getSelectedIndex() != 0)
                access.setSelectedIndex(0);
        });
        Await("read only access", () -> {
            if (ClickMissed(from[0], 0)) {
                System.out.println("the choice never reached the service: read only again");
                from[0] = client.sent;
                access.setSelectedIndex(1);
                access.setSelectedIndex(0);
                return null;
            }
            return access.getSelectedIndex() == 0;
        });
    }

    // The user makes a RAID-1 of two disks with the first adapter's create wizard, write access
    // taken in its box and the create confirmed in its box, and gives the access back; the new
    // drive's node in the tree, which must be the only new one.
    String CreateWalk(JTree tree) throws Exception {
        final String[] before = new String[1];
        LiveClient.OnSwing(() -> before[0] = Outline(tree.getModel()));
        Step("the first adapter selected", () -> SelectNow(tree, "Test adapter 0"), () -> {
            tree.clearSelection();
            SelectNow(tree, "Test adapter 0");
        }, () -> Selected("Test adapter 0"));
        JInternalFrame wizard = OpenCreateWizard();
        JButton finish = Await("Create enabled", () -> Button(wizard, "Create", true));
        final int answered = boxes.size();
        Step("the wizard closed by its create", () -> finish.doClick(0), () -> finish.doClick(0),
                () -> {
                    AnswerFrontBox();
                    return Frame("Create logical drive") == null;
                });
        final List<String> made = Await("the new RAID-1 in the tree", () -> {
            if (LoginWindowInFront(tree))
                throw new IllegalStateException("the session ended in the login window");
            List<String> fresh = new ArrayList<>();
            for (String line : Outline(tree.getModel()).split("\n"))
                if (!before[0].contains(line + "\n") && line.trim().startsWith("LogicalDrive_"))
                    fresh.add(line.trim());
            return fresh.isEmpty() ? null : fresh;
        });
        if (client.counted >= 0)
            outcomeAt = System.currentTimeMillis();
        NoErrorShown(answered, "the create");
        if (made.size() != 1)
            throw new IllegalStateException("the create made " + made);
        GiveAccessBack();
        return made.get(0);
    }

    // The user deletes the drive of that node with its Actions menu, write access taken in its
    // box and the word typed in its question, and gives the access back; the node must go. The
    // drive's node.
    String DeleteWalk(JTree tree, String drive) throws Exception {
        Step("the drive selected", () -> SelectNow(tree, drive), () -> {
            tree.clearSelection();
            SelectNow(tree, drive);
        }, () -> Selected(drive));
        JMenu actions = Await("the Actions menu enabled", this::ActionsMenu);
        final int answered = boxes.size();
        ChooseAction(actions, "Delete logical drive", "the drive gone", () -> {
            AnswerFrontBox();
            if (LoginWindowInFront(tree))
                throw new IllegalStateException("the session ended in the login window");
            return Find(tree.getModel(), drive) == null && ShownBox() == null ? Boolean.TRUE
                                                                              : null;
        });
        if (client.counted >= 0)
            outcomeAt = System.currentTimeMillis();
        NoErrorShown(answered, "the delete");
        GiveAccessBack();
        return drive;
    }

    // No box answered after the first answered ones told that what failed.
    void NoErrorShown(int answered, String what) {
        for (String answer : boxes.subList(answered, boxes.size()))
            if (answer.startsWith("Execution error"))
                throw new IllegalStateException(what + " showed an error: " + answer);
    }

    // Whether the window shows the object of the tree's node as the one selected: its General
    // tab names it, and its Actions menu is served; on the thread of the windows.
    boolean Selected(String node) {
        final String name = node.replaceAll(" \\(\\d+\\)$", "");
        if (ActionsMenu() == null)
            return false;
        for (JTabbedPane pane : All(JTabbedPane.class))
            if (pane.isShowing() && pane.getTabCount() > 0 && "General".equals(pane.getTitleAt(0))
                    && Texts(pane.getComponentAt(0)).contains(name))
                return true;
        return false;
    }

    // The Actions menu of the selected object, once the session serves it, or null; on the
    // thread of the windows.
    JMenu ActionsMenu() {
        for (JMenu menu : All(JMenu.class))
            if (menu.isEnabled() && Listens(menu.getPopupMenu().getPopupMenuListeners()))
                return menu;
        return null;
    }

    // The user logs out with File, Logout and Yes, gets one login window, and logs in again; the
    // main window's tree.
    JTree LogoutWalk(JTree tree) throws Exception {
        JMenuItem logout = LogoutEntry();
        Step("the login window", () -> logout.doClick(0), () -> logout.doClick(0), () -> {
            AnswerFrontBox();
            return LoginWindowInFront(tree);
        });
        OneLoginWindow("after the logout");
        outcomeAt = System.currentTimeMillis();
        JPasswordField secret = Await("the login window", () -> Showing(JPasswordField.class));
        JButton login = Await("the login button", () -> {
            for (JButton button : All(JButton.class))
                if (button.isShowing() && Clickable(button))
                    return button;
            return null;
        });
        LiveClient.SwingWork enter = () -> {
            for (JTextField field : All(JTextField.class))
                if (field.isShowing() && !(field instanceof JPasswordField))
                    field.setText(tableUser);
            secret.setText(tablePassword);
            login.doClick(0);
        };
        Step("the main window again", enter, enter, () -> {
            AnswerFrontBox();
            return MainTree();
        });
        return AwaitTree();
    }

    // The login window, the login, and the main window's tree with its rows expanded.
    JTree LogIn(String user, String password) throws Exception {
        return LogIn(user, password, () -> {}, true);
    }

    // The same; beforeLogin runs just before the click on the login button, and the tree is
    // waited for when awaitTree.
    JTree LogIn(String user, String password, Runnable beforeLogin, boolean awaitTree)
            throws Exception {
        // The login window.
        JPasswordField secret = Await("the login window", () -> Showing(JPasswordField.class));
        JButton login = Await("the login button", () -> {
            for (JButton button : All(JButton.class))
                if (button.isShowing() && Clickable(button))
                    return button;
            return null;
        });
        LiveClient.OnSwing(() -> {
            for (JTextField field : All(JTextField.class))
                if (field.isShowing() && !(field instanceof JPasswordField))
                    field.setText(user);
            secret.setText(password);
            beforeLogin.run();
            login.doClick(0);
        });
        return awaitTree ? AwaitTree() : null;
    }

    // The tries of a person at the login window (typing): each connects, waits for its window,
    // types for its time and logs in, then logs out again.
    void TypedLogins(String user, String password) throws Exception {
        long connectedAt = System.currentTimeMillis();
        for (int n = 0; n < typing.size(); ++n) {
            final int tryNo = n + 1;
            if (n > 0)
                connectedAt = System.currentTimeMillis();
            final long since = connectedAt;
            if (n > 0)
                client.StartReq();
            // The window of this connect: the session the client created after it, in front.
            final int[] window = {0};
            JPasswordField secret = Await("the login window of try " + tryNo, () -> {
                if (client.lastSessionAt < since)
                    return null;
                java.awt.Container pane = client.PaneOf(client.lastSession);
                if (pane == null)
                    return null;
                for (JPasswordField field : All(JPasswordField.class, pane))
                    if (field.isShowing()) {
                        window[0] = client.lastSession;
                        return field;
                    }
                return null;
            });
            final long shown = System.currentTimeMillis();
            System.out.println("[ timed ] try " + tryNo + ": the login window after "
                    + (shown - since) + " ms");
            // The person types: the window must stay while they do.
            final long typed = shown + typing.get(n);
            while (System.currentTimeMillis() < typed) {
                if (client.PaneOf(window[0]) == null)
                    throw new IllegalStateException("the login window of try " + tryNo
                            + " was closed while the user typed, after "
                            + (System.currentTimeMillis() - shown) + " ms");
                Thread.sleep(Math.min(100, Math.max(1, typed - System.currentTimeMillis())));
            }
            java.awt.Container pane = client.PaneOf(window[0]);
            if (pane == null)
                throw new IllegalStateException("the login window of try " + tryNo
                        + " was closed while the user typed");
            final JButton[] login = {null};
            LiveClient.OnSwing(() -> {
                for (JButton button : All(JButton.class, pane))
                    if (button.isShowing() && Clickable(button))
                        login[0] = button;
                for (JTextField field : All(JTextField.class, pane))
                    if (field.isShowing() && !(field instanceof JPasswordField))
                        field.setText(user);
                secret.setText(password);
            });
            if (login[0] == null)
                throw new IllegalStateException("the login window of try " + tryNo + " has no login button");
            final long clicked = System.currentTimeMillis();
            final int boxesBefore = boxes.size();
            LiveClient.OnSwing(() -> login[0].doClick(0));
            JTree tree = Await("the main window of try " + tryNo, () -> {
                // The window ends as the main session it opened begins: closed without a newer
                // session, it was closed for another's.
                if (client.PaneOf(window[0]) == null && MainTree() == null
                        && client.lastSession == window[0])
                    throw new IllegalStateException("the login window of try " + tryNo
                            + " was closed after the click, without the main window");
                AnswerBoxes();
                for (int i = boxesBefore; i < boxes.size(); ++i)
                    if (boxes.get(i).contains("Login failed"))
                        throw new IllegalStateException("try " + tryNo + " refused: " + boxes.get(i));
                return MainTree();
            });
            System.out.println("[ timed ] try " + tryNo + ": the main window " + (System.currentTimeMillis() - clicked)
                    + " ms after the click");
            LogOut(tree);
        }
    }

    // The main window: the tree of the system, with its rows expanded.
    JTree AwaitTree() throws Exception {
        JTree tree = Await("the tree with its adapters", () -> {
            for (JTree t : All(JTree.class))
                if (t.isShowing() && Listens(t.getTreeSelectionListeners())
                        && Outline(t.getModel()).contains("Test adapter 0"))
                    return t;
            return null;
        });
        final String[] outline = new String[1];
        LiveClient.OnSwing(() -> {
            for (int row = 0; row < tree.getRowCount(); ++row)
                tree.expandRow(row);
            outline[0] = Outline(tree.getModel());
        });
        System.out.println("tree:\n" + outline[0]);
        return tree;
    }

    JTree Use(String user, String password) throws Exception {
        JTree tree = LogIn(user, password);
        final String[] outline = new String[1];
        LiveClient.OnSwing(() -> outline[0] = Outline(tree.getModel()));
        if (offered) {
            CreateOffered(tree);
            return tree;
        }
        for (String node : new String[] {"Test adapter 0", "Disk 0", "Data (1)", "Test adapter 1"})
            if (!outline[0].contains("  " + node + "\n"))
                throw new IllegalStateException("the tree has no node " + node);

        // The first adapter's tabs; the General tab fills as it is shown.
        Select(tree, "Test adapter 0");
        JTabbedPane tabs = Await("the adapter's General and Settings tabs", () -> {
            for (JTabbedPane pane : All(JTabbedPane.class))
                if (pane.isShowing() && pane.getTabCount() >= 2
                        && "General".equals(pane.getTitleAt(0))
                        && "Settings".equals(pane.getTitleAt(1)))
                    return pane;
            return null;
        });
        Await("the adapter's serial number on the General tab",
                () -> Texts(tabs.getComponentAt(0)).contains("TA0000001"));
        LiveClient.OnSwing(() -> tabs.setSelectedIndex(1));
        Await("the Settings tab", () -> Texts(tabs.getComponentAt(1)).size() > 2);
        LiveClient.OnSwing(() -> tabs.setSelectedIndex(0));
        Await("the General tab again",
                () -> tabs.getSelectedIndex() == 0
                        && Texts(tabs.getComponentAt(0)).contains("TA0000001"));
        java.awt.image.BufferedImage main = Shot(client.Main.getRootPane(), "main-window");
        CheckIcons(tree, main);

        JInternalFrame wizard = OpenCreateWizard();
        JButton finish = Await("Create enabled", () -> Button(wizard, "Create", true));
        final JTree[] trees = new JTree[2];
        LiveClient.OnSwing(() -> All(JTree.class, wizard).subList(0, 2).toArray(trees));
        final JTree disks = trees[0];
        final JTree layout = trees[1];
        Shot(wizard, "create-wizard");
        if (taken) {
            TakenWhileOpen(wizard, disks, layout,
                    Leaves(layout).get(1).getLastPathComponent().toString());
            return tree;
        }
        LiveClient.OnSwing(() -> finish.doClick(0));
        final int before = boxes.size();
        Await("the wizard closed after its boxes", () -> {
            AnswerBoxes();
            return Frame("Create logical drive") == null;
        });
        if (refused) {
            // The refusal was shown, and it left the tree as it was.
            String shown = null;
            for (String box : boxes.subList(before, boxes.size()))
                if (box.startsWith("Execution error:"))
                    shown = box;
            if (shown == null)
                throw new IllegalStateException(
                        "the refused create showed no error box; boxes: " + boxes);
            System.out.println("refusal shown: " + shown);
            final String[] after = new String[1];
            LiveClient.OnSwing(() -> after[0] = Outline(tree.getModel()));
            if (after[0].contains("LogicalDrive_"))
                throw new IllegalStateException("the refused create shows a drive:\n" + after[0]);
            return tree;
        }
        Select(tree, "Test adapter 0");
        Await("the new RAID-1 in the tree", () -> {
            String text = Outline(tree.getModel());
            return text.contains("LogicalDrive_") || text.contains("RAID-1") ? text : null;
        });
        LiveClient.OnSwing(() -> System.out.println("tree after the create:\n" + Outline(tree.getModel())));
        return tree;
    }

    // The create wizard of the selected adapter's Actions menu, with RAID-1 of the first free
    // disk and the next one that has room, up to its Create button: the wizard. Each click is a
    // step, done again where its request never reached the service.
    JInternalFrame OpenCreateWizard() throws Exception {
        // The Actions menu of the adapter: its entries come as it opens.
        JMenu actions = Await("the Actions menu enabled", () -> {
            for (JMenu menu : All(JMenu.class))
                if (menu.isEnabled() && Listens(menu.getPopupMenu().getPopupMenuListeners()))
                    return menu;
            return null;
        });
        JInternalFrame wizard = ChooseAction(actions, "Create", "the create wizard", () -> {
            AnswerFrontBox();
            return Frame("Create logical drive");
        });

        // RAID-1, the first free disk (chosen already) and one more.
        JComboBox<?> level = Await("the RAID levels", () -> {
            for (JComboBox<?> box : All(JComboBox.class, wizard))
                for (int i = 0; i < box.getItemCount(); ++i)
                    if ("RAID-1".equals(String.valueOf(box.getItemAt(i))))
                        return box;
            return null;
        });
        JButton add = Step("Add enabled", () -> level.setSelectedItem(Item(level, "RAID-1")), () -> {
            level.setSelectedIndex(level.getSelectedIndex() == 0 ? 1 : 0);
            level.setSelectedItem(Item(level, "RAID-1"));
        }, () -> Button(wizard, "Add", true));
        List<JTree> trees = Step("the wizard's disk and layout trees", () -> add.doClick(0),
                () -> add.doClick(0), () -> {
                    List<JTree> found = All(JTree.class, wizard);
                    return found.size() >= 2 && Leaves(found.get(1)).size() == 1 ? found : null;
                });
        JTree disks = trees.get(0);
        JTree layout = trees.get(1);
        // The second disk: the first one that has room; the disk panel's title names the disk the
        // wizard shows.
        final List<String> candidates = new ArrayList<>();
        LiveClient.OnSwing(() -> {
            String taken = Leaves(layout).get(0).getLastPathComponent().toString();
            for (TreePath path : Leaves(disks))
                if (!path.getLastPathComponent().toString().equals(taken))
                    candidates.add(path.getLastPathComponent().toString());
        });
        JButton second = null;
        for (String candidate : candidates) {
            LiveClient.SwingWork pick =
                    () -> disks.setSelectionPath(Find(disks.getModel(), candidate));
            String shown = Step("the segments of " + candidate, pick, () -> {
                disks.clearSelection();
                pick.Run();
            }, () -> {
                if (!Titles(wizard).contains(candidate))
                    return null;
                if (Button(wizard, "Add", true) != null)
                    return "room";
                return Texts(wizard).contains("No space on disk.") ? "full" : null;
            });
            if (shown.equals("room")) {
                second = Button(wizard, "Add", true);
                break;
            }
        }
        if (second == null)
            throw new IllegalStateException("no second disk with room among " + candidates);
        final JButton addSecond = second;
        Step("two disks in the layout", () -> addSecond.doClick(0), () -> addSecond.doClick(0),
                () -> Leaves(layout).size() == 2);
        return wizard;
    }

    // With the create wizard's confirmation box in front, the user presses Create on the wizard
    // behind it, as a person who took the wizard for the window in front would: nothing changes,
    // the box stays the only one, and once the user answers it one drive is made, without an
    // error box.
    JTree ClickBehindTheBox(JTree tree) throws Exception {
        Step("the first adapter selected", () -> SelectNow(tree, "Test adapter 0"), null, () -> {
            for (JMenu menu : All(JMenu.class))
                if (menu.isEnabled() && Listens(menu.getPopupMenu().getPopupMenuListeners()))
                    return true;
            return null;
        });
        final String before = Outline(tree.getModel());
        JInternalFrame wizard = OpenCreateWizard();
        JButton finish = Await("Create enabled", () -> Button(wizard, "Create", true));
        JOptionPane box = Step("the confirmation box", () -> finish.doClick(0), null, this::ShownBox);
        final String[] asked = new String[1];
        LiveClient.OnSwing(() -> asked[0] = String.join(" ", Texts(box)));
        System.out.println("asked: " + asked[0]);
        final int sent = client.sent;
        LiveClient.OnSwing(() -> finish.doClick(0));
        final int shown = Await("the click behind the box answered", () -> {
            if (client.sent == sent)
                return null;
            int boxes = 0;
            for (JOptionPane pane : All(JOptionPane.class))
                if (pane.isShowing() && !All(JButton.class, pane).isEmpty())
                    ++boxes;
            return boxes;
        });
        System.out.println("after the click behind the box: " + shown + " boxes");
        if (shown != 1)
            throw new IllegalStateException(shown + " boxes after the click behind the box");
        final int answered = boxes.size();
        Await("the wizard closed after its boxes", () -> {
            AnswerFrontBox();
            return Frame("Create logical drive") == null;
        });
        for (String answer : boxes.subList(answered, boxes.size()))
            if (answer.startsWith("Execution error"))
                throw new IllegalStateException("the create showed an error: " + answer);
        String made = Await("the new RAID-1 in the tree", () -> {
            List<String> fresh = new ArrayList<>();
            for (String line : Outline(tree.getModel()).split("\n"))
                if (!before.contains(line + "\n") && line.trim().startsWith("LogicalDrive_"))
                    fresh.add(line.trim());
            return fresh.isEmpty() ? null : String.join(", ", fresh);
        });
        System.out.println("made: " + made);
        return tree;
    }

    // With write access taken in the tool bar's box, the first adapter's Actions menu: whether its
    // Create entry is enabled, once the menu has its entries.
    void CreateOffered(JTree tree) throws Exception {
        JComboBox<?> access = Await("the access box", () -> {
            for (JComboBox<?> box : All(JComboBox.class))
                if (box.isShowing() && box.getItemCount() == 2 && Listens(box.getActionListeners()))
                    return box;
            return null;
        });
        LiveClient.OnSwing(() -> access.setSelectedIndex(1));
        Await("the write access", () -> {
            AnswerBoxes();
            return access.getSelectedIndex() == 1;
        });
        Select(tree, "Test adapter 0");
        JMenu actions = Await("the Actions menu enabled", () -> {
            for (JMenu menu : All(JMenu.class))
                if (menu.isEnabled() && Listens(menu.getPopupMenu().getPopupMenuListeners()))
                    return menu;
            return null;
        });
        LiveClient.OnSwing(() -> actions.setPopupMenuVisible(true));
        JMenuItem create = Await("the entry that creates a logical drive", () -> {
            for (Component item : actions.getMenuComponents())
                if (item instanceof JMenuItem
                        && String.valueOf(((JMenuItem) item).getText()).startsWith("Create"))
                    return (JMenuItem) item;
            return null;
        });
        final boolean[] enabled = new boolean[1];
        LiveClient.OnSwing(() -> {
            enabled[0] = create.isEnabled();
            MenuSelectionManager.defaultManager().clearSelectedPath();
            actions.setPopupMenuVisible(false);
        });
        System.out.println("create entry: " + (enabled[0] ? "enabled" : "greyed"));
    }

    // The File menu's logout entry, once the session serves it.
    JMenuItem LogoutEntry() throws Exception {
        return Await("the File menu's logout entry", () -> {
            for (JMenu menu : All(JMenu.class))
                for (Component item : menu.getMenuComponents())
                    if (item instanceof JMenuItem && "Logout".equals(((JMenuItem) item).getText())
                            && Clickable((JMenuItem) item))
                        return (JMenuItem) item;
            return null;
        });
    }

    // The user logs out with the File menu's entry, which closes the main window.
    void LogOut(JTree tree) throws Exception {
        JMenuItem logout = LogoutEntry();
        LiveClient.OnSwing(() -> logout.doClick(0));
        Await("the main window closed by the logout", () -> {
            AnswerBoxes();
            return !tree.isShowing();
        });
    }

    // The test takes the disk (the file it writes then says so) while the wizard is open: the
    // wizard no longer offers it, it leaves the layout and Create waits for a second disk again.
    // Then the test gives the disk back: the wizard offers it again. Cancel ends the wizard.
    void TakenWhileOpen(JInternalFrame wizard, JTree disks, JTree layout, String disk)
            throws Exception {
        AwaitFile(disk + " to be taken", "-taken");
        String left = Await("the wizard without " + disk, () -> {
            if (Find(disks.getModel(), disk) != null || Leaves(layout).size() != 1
                    || Button(wizard, "Create", false) == null)
                return null;
            List<String> offered = new ArrayList<>();
            for (TreePath path : Leaves(disks))
                offered.add(path.getLastPathComponent().toString());
            return "disks " + offered + ", layout "
                    + Leaves(layout).get(0).getLastPathComponent();
        });
        System.out.println("the wizard no longer offers " + disk + ": " + left);
        AwaitFile(disk + " to be given back", "-given");
        Await("the wizard offering " + disk + " again",
                () -> Find(disks.getModel(), disk) != null && Leaves(layout).size() == 1);
        System.out.println("the wizard offers " + disk + " again");
        JButton cancel = Await("Cancel enabled", () -> Button(wizard, "Cancel", true));
        LiveClient.OnSwing(() -> cancel.doClick(0));
        Await("the wizard closed by Cancel", () -> Frame("Create logical drive") == null);
    }

    // The user waits until the test has done what it was told (the file it writes then says so);
    // what the file says.
    String AwaitFile(String what, String suffix) throws Exception {
        Path done = output.resolve(name + suffix);
        java.nio.file.Files.deleteIfExists(done);
        System.out.println("the user waits for " + what + ": " + done);
        long deadline = System.currentTimeMillis() + BOUND_MS;
        for (;;) {
            if (java.nio.file.Files.exists(done)) {
                String text = java.nio.file.Files.readString(done).trim();
                if (!text.isEmpty())
                    return text;
            }
            if (System.currentTimeMillis() > deadline)
                throw new IllegalStateException("never came: " + what);
            Thread.sleep(20);
        }
    }

    // The failed disk and the degraded logical drive beside a healthy one of their kind.
    private static final String[][] UNHEALTHY_HEALTHY = {
            {"Disk 4", "Disk 0"}, {"Data (1)", "System (0)"}};

    // Every node of the tree shows the image the service named for it, loaded from the service,
    // and the main window's picture shows it in the node's row; a failed disk's and a degraded
    // logical drive's image is not that of a healthy one.
    void CheckIcons(JTree tree, java.awt.image.BufferedImage shot) throws Exception {
        LiveClient.OnSwing(() -> {
            List<String> missing = new ArrayList<>();
            List<String> notShown = new ArrayList<>();
            List<String> shown = new ArrayList<>();
            for (int row = 0; row < tree.getRowCount(); ++row) {
                TreePath path = tree.getPathForRow(row);
                Object node = path.getLastPathComponent();
                Icon icon = NodeIcon(node);
                if (!Loaded(icon)) {
                    missing.add(node + " (" + (icon instanceof ImageIcon
                            ? ((ImageIcon) icon).getDescription() : icon) + ")");
                    continue;
                }
                java.awt.Rectangle bounds = tree.getPathBounds(path);
                if (bounds == null || !tree.getVisibleRect().contains(bounds))
                    continue;
                java.awt.Rectangle area = SwingUtilities.convertRectangle(
                        tree, bounds, client.Main.getRootPane());
                if (Shows(shot, area, (ImageIcon) icon))
                    shown.add(node.toString());
                else
                    notShown.add(node.toString());
            }
            if (!missing.isEmpty())
                throw new IllegalStateException("nodes without a loaded image: " + missing);
            if (!notShown.isEmpty())
                throw new IllegalStateException(
                        "the main window's picture shows no image in the rows of " + notShown);
            for (String[] pair : UNHEALTHY_HEALTHY) {
                for (String node : pair)
                    if (!shown.contains(node))
                        throw new IllegalStateException(
                                node + " is not in the main window's picture");
                ImageIcon unhealthy = (ImageIcon) NodeIcon(
                        Find(tree.getModel(), pair[0]).getLastPathComponent());
                ImageIcon healthy = (ImageIcon) NodeIcon(
                        Find(tree.getModel(), pair[1]).getLastPathComponent());
                if (Arrays.equals(Pixels(unhealthy), Pixels(healthy)))
                    throw new IllegalStateException(pair[0] + " shows the image of " + pair[1]
                            + ": " + unhealthy.getDescription() + ", " + healthy.getDescription());
                System.out.println("icons: " + pair[0] + " " + unhealthy.getDescription() + ", "
                        + pair[1] + " " + healthy.getDescription());
            }
        });
    }

    static Icon NodeIcon(Object node) {
        if (!(node instanceof LMutableTreeNode))
            return null;
        LMutableTreeNode n = (LMutableTreeNode) node;
        return n.isLeaf() ? n.leafIcon : n.openIcon;
    }

    static boolean Loaded(Icon icon) {
        return icon instanceof ImageIcon
                && ((ImageIcon) icon).getImageLoadStatus() == java.awt.MediaTracker.COMPLETE
                && icon.getIconWidth() > 0 && icon.getIconHeight() > 0;
    }

    static int[] Pixels(ImageIcon icon) {
        java.awt.image.BufferedImage image = new java.awt.image.BufferedImage(icon.getIconWidth(),
                icon.getIconHeight(), java.awt.image.BufferedImage.TYPE_INT_ARGB);
        java.awt.Graphics2D g = image.createGraphics();
        g.drawImage(icon.getImage(), 0, 0, null);
        g.dispose();
        return image.getRGB(0, 0, image.getWidth(), image.getHeight(), null, 0, image.getWidth());
    }

    // Whether the opaque pixels of the icon stand somewhere in the area of the picture.
    static boolean Shows(java.awt.image.BufferedImage shot, java.awt.Rectangle area,
            ImageIcon icon) {
        int[] pixels = Pixels(icon);
        int w = icon.getIconWidth(), h = icon.getIconHeight();
        int bottom = Math.min(shot.getHeight(), area.y + area.height);
        int right = Math.min(shot.getWidth(), area.x + area.width);
        for (int y = Math.max(0, area.y); y + h <= bottom; ++y)
            for (int x = Math.max(0, area.x); x + w <= right; ++x)
                if (Matches(shot, x, y, pixels, w, h))
                    return true;
        return false;
    }

    static boolean Matches(java.awt.image.BufferedImage shot, int x, int y, int[] pixels, int w,
            int h) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                int p = pixels[j * w + i];
                if ((p >>> 24) == 0xFF
                        && (shot.getRGB(x + i, y + j) & 0xFFFFFF) != (p & 0xFFFFFF))
                    return false;
            }
        return true;
    }

    // A box that asks (the write access, the confirmation of the create): its first button.
    void AnswerBoxes() {
        for (JOptionPane pane : All(JOptionPane.class)) {
            if (!pane.isShowing())
                continue;
            List<JButton> buttons = All(JButton.class, pane);
            if (buttons.isEmpty())
                continue;
            JInternalFrame frame =
                    (JInternalFrame) SwingUtilities.getAncestorOfClass(JInternalFrame.class, pane);
            boxes.add((frame != null ? frame.getTitle() : "") + ": " + Texts(pane));
            System.out.println("box: " + Texts(pane) + " -> " + buttons.get(0).getText());
            buttons.get(0).doClick(0);
        }
    }

    void Select(JTree tree, String node) throws Exception {
        LiveClient.OnSwing(() -> SelectNow(tree, node));
    }

    // The same on the thread of the windows.
    static void SelectNow(JTree tree, String node) {
        TreePath path = Find(tree.getModel(), node);
        if (path == null)
            throw new IllegalStateException("no node " + node);
        tree.setSelectionPath(path);
    }

    JInternalFrame Frame(String title) {
        for (JInternalFrame frame : All(JInternalFrame.class))
            if (frame.isShowing() && frame.getTitle() != null && frame.getTitle().startsWith(title))
                return frame;
        return null;
    }

    // The titles of the titled borders below c.
    static List<String> Titles(Container c) {
        List<String> titles = new ArrayList<>();
        for (JComponent x : All(JComponent.class, c))
            if (x.getBorder() instanceof javax.swing.border.TitledBorder)
                titles.add(((javax.swing.border.TitledBorder) x.getBorder()).getTitle());
        return titles;
    }

    static Object Item(JComboBox<?> box, String text) {
        for (int i = 0; i < box.getItemCount(); ++i)
            if (text.equals(String.valueOf(box.getItemAt(i))))
                return box.getItemAt(i);
        return null;
    }

    static JButton Button(Container in, String text, boolean enabled) {
        for (JButton button : All(JButton.class, in))
            if (text.equals(button.getText()) && button.isEnabled() == enabled && button.isShowing())
                return button;
        return null;
    }

    // Whether a click of the button reaches a session: its own listeners or its model's.
    static boolean Clickable(AbstractButton button) {
        return Listens(button.getActionListeners())
                || (button.getModel() instanceof DefaultButtonModel
                        && Listens(((DefaultButtonModel) button.getModel()).getActionListeners()));
    }

    // Whether the session (a live session of the client) is among the listeners.
    static boolean Listens(Object[] listeners) {
        return Arrays.stream(listeners).anyMatch(l -> l instanceof Session);
    }

    <T extends Component> T Showing(Class<T> cls) {
        for (T c : All(cls))
            if (c.isShowing())
                return c;
        return null;
    }

    <T extends Component> List<T> All(Class<T> cls) {
        return All(cls, client.Main.getLayeredPane());
    }

    static <T extends Component> List<T> All(Class<T> cls, Container in) {
        List<T> found = new ArrayList<>();
        Collect(cls, in, found);
        return found;
    }

    static <T extends Component> void Collect(Class<T> cls, Component c, List<T> found) {
        if (cls.isInstance(c))
            found.add(cls.cast(c));
        if (c instanceof JMenu)
            for (Component item : ((JMenu) c).getMenuComponents())
                Collect(cls, item, found);
        if (c instanceof Container)
            for (Component child : ((Container) c).getComponents())
                Collect(cls, child, found);
    }

    // The texts of labels, buttons and text fields below c.
    static List<String> Texts(Component c) {
        List<String> texts = new ArrayList<>();
        for (Component x : All(Component.class, (Container) c)) {
            if (x instanceof JLabel && ((JLabel) x).getText() != null)
                texts.add(((JLabel) x).getText().trim());
            else if (x instanceof AbstractButton && ((AbstractButton) x).getText() != null)
                texts.add(((AbstractButton) x).getText().trim());
            else if (x instanceof javax.swing.text.JTextComponent)
                texts.add(((javax.swing.text.JTextComponent) x).getText().trim());
        }
        return texts;
    }

    static String Outline(TreeModel model) {
        StringBuilder text = new StringBuilder();
        Outline(model, model.getRoot(), 0, text);
        return text.toString();
    }

    static void Outline(TreeModel model, Object node, int depth, StringBuilder text) {
        if (node == null)
            return;
        text.append("  ".repeat(depth)).append(node).append('\n');
        for (int i = 0; i < model.getChildCount(node); ++i)
            Outline(model, model.getChild(node, i), depth + 1, text);
    }

    static TreePath Find(TreeModel model, String text) {
        return Find(model, new TreePath(model.getRoot()), text);
    }

    static TreePath Find(TreeModel model, TreePath path, String text) {
        Object node = path.getLastPathComponent();
        if (text.equals(String.valueOf(node)))
            return path;
        for (int i = 0; i < model.getChildCount(node); ++i) {
            TreePath found = Find(model, path.pathByAddingChild(model.getChild(node, i)), text);
            if (found != null)
                return found;
        }
        return null;
    }

    static List<TreePath> Leaves(JTree tree) {
        List<TreePath> leaves = new ArrayList<>();
        TreeModel model = tree.getModel();
        if (model.getRoot() != null)
            Leaves(model, new TreePath(model.getRoot()), leaves);
        return leaves;
    }

    static void Leaves(TreeModel model, TreePath path, List<TreePath> leaves) {
        Object node = path.getLastPathComponent();
        if (model.isLeaf(node) && path.getPathCount() > 1) {
            leaves.add(path);
            return;
        }
        for (int i = 0; i < model.getChildCount(node); ++i)
            Leaves(model, path.pathByAddingChild(model.getChild(node, i)), leaves);
    }

    // A picture of c as it is painted now, in the output folder.
    java.awt.image.BufferedImage Shot(JComponent c, String what) throws Exception {
        Path file = output.resolve(name + "-" + what + ".png");
        final java.awt.image.BufferedImage image = new java.awt.image.BufferedImage(
                Math.max(1, c.getWidth()), Math.max(1, c.getHeight()),
                java.awt.image.BufferedImage.TYPE_INT_RGB);
        LiveClient.OnSwing(() -> {
            java.awt.Graphics2D g = image.createGraphics();
            c.paintAll(g);
            g.dispose();
            javax.imageio.ImageIO.write(image, "png", file.toFile());
        });
        System.out.println("screenshot: " + file);
        return image;
    }

    static void Dump(Component c, int depth) {
        String text = c instanceof JLabel ? ((JLabel) c).getText()
                : c instanceof AbstractButton ? ((AbstractButton) c).getText()
                : c instanceof JInternalFrame ? ((JInternalFrame) c).getTitle() : "";
        System.out.println("  ".repeat(depth) + c.getClass().getName() + (c.isShowing() ? "" : " (hidden)")
                + (text == null || text.isEmpty() ? "" : " \"" + text + "\""));
        if (c instanceof Container)
            for (Component child : ((Container) c).getComponents())
                Dump(child, depth + 1);
    }
}
