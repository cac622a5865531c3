// The client's own class LPanel, as far as the terminal's scripts use it.
package SJT;

public class LPanel extends javax.swing.JPanel {
    public LPanel() {}
}
