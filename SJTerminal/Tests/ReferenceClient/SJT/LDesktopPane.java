// The client's own class LDesktopPane, as far as the terminal's scripts use it.
package SJT;

public class LDesktopPane extends javax.swing.JDesktopPane {
    public LDesktopPane() {}
}
