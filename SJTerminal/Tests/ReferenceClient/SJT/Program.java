// The client's program as the terminal's scripts name it (Main): its main window, the page shown
// when the service stops, the read time-out of its requests, the sessions it opens and the
// requests it posts on its own. All sessions of the client share it.
package SJT;

public class Program {
    // The client's terminal with its main window, as its sessions name it (Session.SJTerm).
    public static class Terminal {
        public final javax.swing.JPanel Main = new javax.swing.JPanel();
    }
    public final Terminal SJTerm = new Terminal();
    // The client's main window, whose content pane holds the sessions' panes in layers.
    public final javax.swing.JFrame Main = new javax.swing.JFrame();
    public java.awt.Component ShutdownPage;
    public int ReadTimeout;

    public Program() {
        Main.setContentPane(new javax.swing.JLayeredPane());
        Main.setSize(WIDTH, HEIGHT);
    }

    // A session's pane fills the main window, which is on the screen as the client's is: a popup
    // menu shows only over a component on the screen.
    public void Place(javax.swing.JComponent pane) {
        pane.setBounds(0, 0, WIDTH, HEIGHT);
        Main.getContentPane().add(pane);
        Main.setVisible(true);
    }

    private static final int WIDTH = 1024;
    private static final int HEIGHT = 768;

    // A new session of the client, a page in the browser, and the requests the program sends on
    // its own (the next connect, an invoke or update request of a session, the report of a
    // crashed one).
    public void CreateSession(java.awt.Container parent, int session) {}
    public void ShowDocument(java.net.URL url, String target) {}
    public void StartReq() {}
    public void PostInvokeReq(int session) {}
    public void PostInvokeRequest(int session) {}
    public void PostUpdateReq(int session) {}
    public void PostSessionCrash(int session) {}
}
