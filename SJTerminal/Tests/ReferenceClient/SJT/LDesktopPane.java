// The client's own class LDesktopPane (the session pane), as far as the terminal's scripts use it.
package SJT;

public class LDesktopPane extends javax.swing.JDesktopPane {
    public LDesktopPane() {}

    public LDesktopPane(Session session, javax.swing.JPanel framePanel) {
        add(framePanel);
        session.Place(this);
    }

    public void SetModal(javax.swing.JInternalFrame frame, boolean modal) {
        if (frame.getParent() != this)
            throw new IllegalStateException("a modal frame that is not a child of the pane");
    }

    public void SetInputLock(boolean locked) {}
}
