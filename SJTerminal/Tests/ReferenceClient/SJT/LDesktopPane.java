// The client's own class LDesktopPane (the session pane), as far as the terminal's scripts use it.
package SJT;

public class LDesktopPane extends javax.swing.JDesktopPane {
    public LDesktopPane() {}

    // The session learns of every frame the client closes from the pane's container events: the
    // server waits for that removal to end a modal box or wizard.
    public LDesktopPane(Session session, javax.swing.JPanel framePanel) {
        add(framePanel);
        session.Place(this);
        addContainerListener(session);
    }

    public void SetModal(javax.swing.JInternalFrame frame, boolean modal) {
        if (frame.getParent() != this)
            throw new IllegalStateException("a modal frame that is not a child of the pane");
    }

    public void SetInputLock(boolean locked) {}

    // The pane's panels fill it; its frames keep the bounds they have.
    @Override
    public void doLayout() {
        for (java.awt.Component child : getComponents())
            if (!(child instanceof javax.swing.JInternalFrame
                        || child instanceof javax.swing.JInternalFrame.JDesktopIcon))
                child.setBounds(0, 0, getWidth(), getHeight());
    }
}
